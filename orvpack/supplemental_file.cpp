#include "supplemental_file.h"

#include <string>

#include "dos/dos.h"
#include "dos/run_ending.h"
#include "dos/shared_stream.h"
#include "installation/main_paths.h"
#include "records/records.h"

namespace {

[[noreturn]] void UnableToOpen(const char* name) {
  dos::EndFatal(std::string("\nUnable to open: ") + name + "\n\n");
}

// Whole records of `record_bytes` in MWORK\<name>; a trailing partial record
// does not count.
std::int64_t Records(const char* name, std::size_t record_bytes) {
  const std::int64_t length = dos::FileLength(installation::WorkPath(name));
  if (length < 0) UnableToOpen(name);
  return length / static_cast<std::int64_t>(record_bytes);
}

}  // namespace

SupplementalFile SupplementalFile::Open() {
  const std::int64_t conferences = Records("MCONF.DAT", kMessConfSize);
  const std::int64_t areas = Records("FAREA.DAT", kFareaSize);
  const std::int64_t users = Records("USERS.DAT", kUserSize);
  std::FILE* stream =
      dos::fsopen(installation::WorkPath("USERS.SUP").c_str(), "r+b", dos::kDenyNone);
  if (stream == nullptr) UnableToOpen("USERS.SUP");
  const auto record_bytes = conferences * static_cast<std::int64_t>(kMessLmrSize) +
                            areas * static_cast<std::int64_t>(sizeof(std::uint16_t));
  return SupplementalFile(stream, conferences, users, record_bytes);
}

SupplementalFile::SupplementalFile(std::FILE* stream, std::int64_t conferences,
                                   std::int64_t users, std::int64_t record_bytes)
    : stream_(stream), conferences_(conferences), users_(users), record_bytes_(record_bytes) {}

SupplementalFile::~SupplementalFile() { std::fclose(stream_); }
