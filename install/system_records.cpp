/*
 * Reads the system files of a main directory into optional records, derives the settings form's
 * starting values from them, and lays the sysop's answers over those records to build the new
 * ones. The builders only return a record or bytes; writing them is left to the caller. Passing
 * them the same CurrentSystemFiles that filled the form carries over what the form doesn't show.
 */
#include "system_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "dos/dos.h"
#include "installation/system_defaults.h"
#include "records/text.h"

namespace {

// The bytes of an ordinary file; nothing for anything else or what cannot be read.
std::string FileBytes(const std::string& dos_path) {
  const dos::Resolved path = dos::ResolvePath(dos_path);
  if (path.error != dos::Error::kNone) return {};
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test below
  // then turns it away.
  const int fd = ::open(path.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
    // A read error drops the part already read, so a fragment is never taken for the file.
    if (got < 0) bytes.clear();
  }
  ::close(fd);
  return bytes;
}

template <typename Record>
std::optional<Record> FirstRecord(const std::string& bytes) {
  // Extra bytes after the first record are allowed and ignored. The copy avoids reading a Record
  // in place from a buffer that may not be aligned for it.
  if (bytes.size() < sizeof(Record)) return std::nullopt;
  Record record{};
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

// A text field takes the new text only when it differs from the one it holds.
template <std::size_t N>
void Edit(char (&field)[N], std::string_view text) {
  if (TextOf(field) != text) SetTextZeroFilled(field, text);
}

}  // namespace

CurrentSystemFiles ReadCurrentSystemFiles(const std::string& main_dir) {
  CurrentSystemFiles current;
  current.system = FirstRecord<sysdat1>(FileBytes(main_dir + "\\SYSDAT1.DAT"));
  current.paths = FirstRecord<sysdat2>(FileBytes(main_dir + "\\SYSDAT2.DAT"));
  current.nodes = FileBytes(main_dir + "\\NODE.DAT");
  if (current.nodes.size() < sizeof(noderec)) current.nodes.clear();
  return current;
}

BbsSettings CurrentSettings(const CurrentSystemFiles& current) {
  BbsSettings settings;
  if (current.system) {
    settings.bbs_name = TextOf(current.system->bbsname);
    settings.sysop_name = TextOf(current.system->sysopname);
  }
  if (const auto node = FirstRecord<noderec>(current.nodes)) {
    settings.port = node->comport;
    settings.max_baud = node->maxbaud;
  }
  return settings;
}

sysdat1 BuildSysdat1(const BbsSettings& settings, const std::optional<sysdat1>& current) {
  sysdat1 record = current.value_or(installation::DefaultSysdat1());
  Edit(record.bbsname, settings.bbs_name);
  Edit(record.sysopname, settings.sysop_name);
  return record;
}

sysdat2 BuildSysdat2(const std::string& main_dir, const std::optional<sysdat2>& current) {
  if (!current) return installation::Sysdat2For(main_dir);
  sysdat2 record = *current;
  // The record holds the directory with a closing backslash: C:\ORVBBS is stored as C:\ORVBBS\.
  Edit(record.maindir, main_dir + "\\");
  return record;
}

std::string BuildNodeFile(const BbsSettings& settings, const std::string& current_nodes) {
  noderec record = FirstRecord<noderec>(current_nodes).value_or(installation::DefaultNodeRecord());
  record.maxbaud = settings.max_baud;
  record.comport = static_cast<std::int16_t>(settings.port);
  std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
  // With three records in the current file, the second and third follow the new first one byte for
  // byte.
  if (current_nodes.size() > sizeof record) bytes += current_nodes.substr(sizeof record);
  return bytes;
}
