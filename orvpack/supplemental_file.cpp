/*
 * Opens USERS.SUP for a pack and fixes its record layout from the sizes of the other data files.
 * Open measures MCONF.DAT, FAREA.DAT and USERS.DAT first and opens the stream last, so a missing
 * file ends the run before there is anything to close. The object then owns the stream until it is
 * destroyed.
 */
#include "supplemental_file.h"

#include <string>

#include "dos/dos.h"
#include "dos/run_ending.h"
#include "dos/shared_stream.h"
#include "installation/installation.h"
#include "records/records.h"

namespace {

[[noreturn]] void UnableToOpen(const char* name) {
  dos::EndFatal(std::string("\nUnable to open: ") + name + "\n\n");
}

// Whole records of `record_bytes` in MWORK\<name>; a trailing partial record
// does not count.
std::int64_t Records(const installation::Installation& installation, const char* name,
                     std::size_t record_bytes) {
  const std::int64_t length = dos::FileLength(installation.WorkFile(name));
  // A negative length means the file could not be measured; an empty file is accepted and counts 0
  // records.
  if (length < 0) UnableToOpen(name);
  return length / static_cast<std::int64_t>(record_bytes);
}

}  // namespace

SupplementalFile SupplementalFile::Open(const installation::Installation& installation) {
  const std::int64_t conferences = Records(installation, "MCONF.DAT", kMessConfSize);
  const std::int64_t areas = Records(installation, "FAREA.DAT", kFareaSize);
  const std::int64_t users = Records(installation, "USERS.DAT", kUserSize);
  // Mode r+b updates in place and fails on a missing file, where w+b would create or empty it.
  std::FILE* stream =
      dos::fsopen(installation.WorkFile("USERS.SUP").c_str(), "r+b", dos::kDenyNone);
  if (stream == nullptr) UnableToOpen("USERS.SUP");
  // Three conferences and four areas give 3 x 10 + 4 x 2 = 38 bytes.
  const auto record_bytes = conferences * static_cast<std::int64_t>(kMessLmrSize) +
                            areas * static_cast<std::int64_t>(sizeof(std::uint16_t));
  // Built directly in the caller's object, so the deleted copy constructor is not needed and the
  // stream is closed once.
  return SupplementalFile(installation, stream, conferences, users, record_bytes);
}

SupplementalFile::SupplementalFile(const installation::Installation& installation,
                                   std::FILE* stream, std::int64_t conferences,
                                   std::int64_t users, std::int64_t record_bytes)
    : installation_(installation),
      stream_(stream),
      conferences_(conferences),
      users_(users),
      record_bytes_(record_bytes) {}

SupplementalFile::~SupplementalFile() { std::fclose(stream_); }
