/*
 * Replaces control codes in display files with @-variables, in two stages. ConvertFile first scans
 * a file for a code, then writes a new version beside it and queues that in pending_ with its
 * writer still open to commit. Finish syncs the disk once for the whole queue, swaps the files in,
 * syncs their directories and only then reports them. It runs when the queue is full, when the
 * caller asks and from the destructor. An interruption drops whatever is still queued, and
 * destroying a writer removes its uncommitted new version.
 */
#include "convert_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "control_codes.h"
#include "dos/dos.h"
#include "panes.h"

namespace {

// Converted files that wait for one sync of the disk before they replace
// their originals.
constexpr std::size_t kFilesPerSync = 200;

std::size_t FileNameStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  // toupper is undefined for negative values, which bytes above 127 become where char is signed,
  // hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A new backup gets the upper-case DOS name; the directory part is kept as
// given, since host directories are found whatever their case anyway.
std::string WithUpperFileName(const std::string& path) {
  const std::size_t start = FileNameStart(path);
  return path.substr(0, start) + UpperCase(std::string_view(path).substr(start));
}

std::string DirectoryOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  // A file directly under the root, such as "/A.BBS", would leave an empty string, so the root is
  // returned instead.
  return slash == std::string::npos || slash == 0 ? "/" : host_path.substr(0, slash);
}

bool IsOrdinaryFile(const std::string& host_path) {
  struct stat info {};
  return ::stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string BaseNameOf(std::string_view name) {
  // The search starts at the file name, so dots in directories do not count. With no dot, substr
  // takes the whole name.
  const std::size_t dot = name.find('.', FileNameStart(name));
  return std::string(name.substr(0, dot));
}

bool HasDisplayFile(const std::string& base) {
  for (const char* extension : {".BBS", ".ANS"}) {
    const dos::Resolved display = dos::ResolvePath(base + extension);
    if (display.error == dos::Error::kNone && IsOrdinaryFile(display.host)) return true;
  }
  return false;
}

std::string HostDirectoryOf(const std::string& base) {
  const dos::Resolved display = dos::ResolvePath(base + ".BBS");
  return display.error == dos::Error::kNone ? DirectoryOf(display.host) : dos::CurrentDirectory();
}

void Converter::ConvertBothFiles(const std::string& base) {
  ConvertFile(base + ".BBS", WithUpperFileName(base + ".BB$"));
  ConvertFile(base + ".ANS", WithUpperFileName(base + ".AN$"));
}

void Converter::ConvertFile(const std::string& display_name, const std::string& backup_name) {
  FileResult result{UpperCase(display_name), UpperCase(backup_name), Outcome::kMissing, {}};
  const dos::Resolved display = dos::ResolvePath(display_name);
  if (display.error != dos::Error::kNone || !IsOrdinaryFile(display.host)) {
    report_(result);
    return;
  }
  // Names that differ only in letter case lead to the same file: converting
  // it again would replace its backup, the only copy of the original text.
  if (!seen_hosts_.insert(display.host).second) {
    // The outcome is still kMissing, so a repeated file is passed over just like an absent one.
    report_(result);
    return;
  }
  if (Interrupted()) return;

  // From here on failure is the default: an early return needs only a reason, and the outcome
  // changes when the file proves unchanged or is committed.
  result.outcome = Outcome::kFailed;
  const std::optional<bool> holds_control_code = HoldsControlCode(display.host);
  if (!holds_control_code) {
    result.reason = std::string("cannot be read: ") + std::strerror(errno);
    report_(result);
    return;
  }
  if (!*holds_control_code) {
    result.outcome = Outcome::kUnchanged;
    report_(result);
    return;
  }
  // Flushing before the next file is opened keeps at most 200 new versions waiting; the 201st file
  // to need conversion triggers it.
  if (pending_.size() >= kFilesPerSync) Finish();

  const dos::Resolved backup = dos::ResolvePath(backup_name);
  if (backup.error != dos::Error::kNone) {
    result.reason = "the backup name cannot be used";
    report_(result);
    return;
  }
  dos::TextReader& old_text = reader_;
  if (!old_text.Open(display.host)) {
    result.reason = std::string("cannot be read: ") + std::strerror(errno);
    report_(result);
    return;
  }
  // The writer is on the heap because it must outlive this call: it moves into pending_ and is
  // committed in Finish.
  auto new_text = std::make_unique<dos::TextWriter>();
  if (!new_text->Create(display.host)) {
    result.reason = "the new version cannot be created: " + new_text->ErrorText();
    report_(result);
    return;
  }

  screen_.StartFile(result.display_name);
  for (int c = old_text.Get(); c >= 0; c = old_text.Get()) {
    if (Interrupted()) return;  // the writer removes the unfinished new version
    const auto byte = static_cast<unsigned char>(c);
    screen_.EchoOld(byte);
    if (const char* variable = VariableFor(byte)) {
      screen_.ShowNewVariable(variable);
      new_text->Write(variable);
    } else {
      screen_.EchoNew(byte);
      new_text->Put(byte);
    }
  }

  old_text.Close();
  // Get() returns a negative value at the end of the text and on an error, so without this test a
  // truncated copy could replace the original.
  if (old_text.Failed()) {
    result.reason = "read error";
    report_(result);
    return;  // the writer removes the unfinished new version
  }
  if (!new_text->Prepare()) {
    result.reason = "the new version cannot be written: " + new_text->ErrorText();
    report_(result);
    return;
  }
  pending_.push_back({result, display.host, backup.host, std::move(new_text)});
}

std::optional<bool> Converter::HoldsControlCode(const std::string& host_path) {
  if (!reader_.Open(host_path)) return std::nullopt;
  bool found = false;
  for (int c = reader_.Get(); c >= 0 && !found; c = reader_.Get()) {
    found = VariableFor(static_cast<unsigned char>(c)) != nullptr;
  }
  reader_.Close();
  if (reader_.Failed()) {
    // The caller builds its message from errno, which need not describe the read error by now, so
    // a definite value is set.
    errno = EIO;
    return std::nullopt;
  }
  return found;
}

void Converter::Finish() {
  if (pending_.empty()) return;
  if (Interrupted()) {
    pending_.clear();  // each writer removes its new version
    return;
  }
  std::vector<std::string> synced_dirs;
  std::string sync_error;
  for (const Pending& p : pending_) {
    const std::string dir = DirectoryOf(p.target_host);
    if (std::find(synced_dirs.begin(), synced_dirs.end(), dir) != synced_dirs.end()) continue;
    synced_dirs.push_back(dir);
    // One failed sync fails the whole batch, because the error is shared; the first message is
    // kept.
    if (!dos::SyncFileSystem(dir) && sync_error.empty()) sync_error = std::strerror(errno);
  }
  // Those after an interruption stay as they were, unreported.
  std::size_t handled = 0;
  // The interruption is tested before each commit. If it comes after 50 of 200 files, those 50 are
  // reported and clear() discards the other 150.
  for (; handled < pending_.size() && !Interrupted(); ++handled) {
    Pending& p = pending_[handled];
    if (!sync_error.empty()) {
      p.result.reason = "the new version cannot be written: " + sync_error;
      p.writer->Abandon();
    } else if (p.writer->Commit(p.backup_host)) {
      p.result.outcome = Outcome::kConverted;
    } else {
      p.result.reason = "the new version cannot be put in place: " + p.writer->ErrorText();
    }
  }
  // The renames are on the disk only once their directories are.
  std::string directory_error;
  for (const std::string& dir : synced_dirs) {
    if (!dos::SyncDirectory(dir) && directory_error.empty()) directory_error = std::strerror(errno);
  }
  // Reports wait until the directories are synced so that a converted file can carry a warning.
  // Its outcome stays kConverted, since the swap itself has happened.
  for (std::size_t i = 0; i < handled; ++i) {
    FileResult& result = pending_[i].result;
    if (result.outcome == Outcome::kConverted && !directory_error.empty()) {
      result.reason = "its directory cannot be forced to the disk: " + directory_error;
    }
    report_(result);
  }
  pending_.clear();
}
