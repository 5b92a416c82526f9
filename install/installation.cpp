/*
 * Carries out the steps of an installation: making directories, copying files, writing a batch
 * file and data files, and showing the outcome. A step opens with Begin, which shows its line in
 * the window, and closes with End, which adds the result and reports the whole line on standard
 * output. A failed step adds a message to failures_, and later steps can still run; Finish shows
 * that list. After an interruption Begin refuses further steps. Files are written through
 * dos::TextWriter and replace the old ones only on Commit.
 */
#include "installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "dos/run_report.h"
#include "dos/dostext.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "installation/installation.h"
#include "system_records.h"

namespace {

constexpr std::int64_t kCopyBlockBytes = 61440;

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The loop that starts the BBS and runs the doors and events it asks for.
std::string BoardBatText(const std::string& main_dir) {
  // Leftover door.bat, event.bat and endbbs files are deleted first, so the tests after boardsrv
  // see only new ones. DOS does not return from a batch file started without CALL, so once
  // door.bat or event.bat starts, the lines after it are not run. The closing "board" starts the
  // batch file again, which makes the loop.
  return "echo off\n"
         "cd " + LowerCase(main_dir) + "\n"
         "if exist door.bat del door.bat\n"
         "if exist event.bat del event.bat\n"
         "if exist endbbs del endbbs\n"
         "boardsrv\n"
         "if exist door.bat door\n"
         "if exist event.bat event\n"
         "if exist endbbs goto end\n"
         "board\n"
         ":end\n"
         "\n";
}

// A read may deliver less than was asked for, so this goes on until the full size is there. On
// false, errno tells why, and CopyInBlocks turns it into the failure text.
bool ReadFull(int fd, char* data, std::int64_t size_bytes) {
  while (size_bytes > 0) {
    const ssize_t got = ::read(fd, data, static_cast<std::size_t>(size_bytes));
    // A signal that breaks into the read is no read error; CopyInBlocks looks for an interruption
    // between blocks.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // At the end of a file read returns 0 without setting errno, which would leave an unrelated
      // error to be reported.
      if (got == 0) errno = EIO;  // the file became shorter while we copied it
      return false;
    }
    data += got;
    size_bytes -= got;
  }
  return true;
}

// CopyFile words each result differently: kNoSource as a file missing from the distribution,
// kFailed with a reason, and kInterrupted without an entry in failures_.
enum class CopyResult { kCopied, kNoSource, kFailed, kInterrupted };

// Copies in blocks of 61,440 bytes: the full blocks, then the rest in one
// block, into a new version of the target that replaces it only when whole
// and on the disk. A source that is there but cannot be read is a failure,
// not a file missing from the distribution.
CopyResult CopyInBlocks(const std::string& source_host, const std::string& target_host,
                        std::string& reason) {
  // Not blocking: a pipe or device under a distribution file's name must not
  // hang the installation.
  const int source = ::open(source_host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) {
    if (errno == ENOENT) return CopyResult::kNoSource;
    reason = std::strerror(errno);
    return CopyResult::kFailed;
  }
  struct stat info {};
  // A pipe opened without blocking gets this far, and is turned away here before anything is read
  // from it.
  if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = "not an ordinary file";
    ::close(source);
    return CopyResult::kFailed;
  }
  // Created only after the source has passed its checks, so a missing or unsuitable source never
  // touches the target.
  dos::TextWriter target;
  if (!target.Create(target_host)) {
    reason = target.ErrorText();
    ::close(source);
    return CopyResult::kFailed;
  }

  std::vector<char> block(kCopyBlockBytes);
  // Seeking to the end gives the size, and the second seek goes back for reading. The size is
  // fixed from here on: bytes added to the source later are not copied, and a source that shrinks
  // makes ReadFull fail.
  std::int64_t remaining = ::lseek(source, 0, SEEK_END);
  bool ok = remaining >= 0 && ::lseek(source, 0, SEEK_SET) == 0;
  while (ok && remaining > 0 && dos::InterruptionSignal() == 0) {
    // A file of 150,000 bytes is copied as two blocks of 61,440 and one of 27,120. An empty file
    // skips the loop and is still committed.
    const std::int64_t size_bytes = std::min(remaining, kCopyBlockBytes);
    ok = ReadFull(source, block.data(), size_bytes);
    if (ok) target.WriteBytes(block.data(), static_cast<std::size_t>(size_bytes));
    remaining -= size_bytes;
  }
  // Taken before the source is closed, because close may change errno.
  if (!ok) reason = std::strerror(errno);
  ::close(source);
  // Tested before the read result and before Commit, so a signal that arrives after the last block
  // still counts as an interruption.
  if (dos::InterruptionSignal() != 0) return CopyResult::kInterrupted;  // the target stays as it was
  if (!ok) return CopyResult::kFailed;
  if (!target.Commit()) {
    reason = target.ErrorText();
    return CopyResult::kFailed;
  }
  return CopyResult::kCopied;
}

// The bytes of a file as far as they could be the same as `expected`.
bool HoldsExactly(const std::string& host_path, const std::string& expected) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened or fully read counts as different, so WriteWhole goes on to write
  // it.
  if (fd < 0) return false;
  // The extra byte is for noticing a longer file: with 10 bytes expected, the read of an eleventh
  // must return 0.
  std::string bytes(expected.size() + 1, '\0');
  const bool read_all = ReadFull(fd, bytes.data(), static_cast<std::int64_t>(expected.size()));
  const bool at_end = read_all && ::read(fd, bytes.data() + expected.size(), 1) == 0;
  ::close(fd);
  bytes.pop_back();
  return at_end && bytes == expected;
}

// Rows a line takes in the main window, whose lines wrap after 78 columns.
int RowsOf(const std::string& line) {
  constexpr int kWidth = 78;
  // Rounds up: 78 characters take one row and 79 take two. An empty line still takes one, which
  // the division alone would give as 0.
  return std::max<int>(1, (static_cast<int>(line.size()) + kWidth - 1) / kWidth);
}

template <typename Record>
std::string BytesOf(const Record& record) {
  // The bytes are the record as it lies in memory, so changing a record's fields or their order
  // changes the file that is written.
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

}  // namespace

// When this returns true, the step must be closed by one call of End or Interrupted, because the
// line is left open in the window for the note. When it returns false, the caller must leave the
// step out.
bool Installation::Begin(const std::string& line) {
  // Once a step has been refused or interrupted all later ones are refused too, and
  // interrupted_step_ keeps the name of the first.
  if (!interrupted_step_.empty()) return false;
  if (dos::InterruptionSignal() != 0) {
    interrupted_step_ = line;
    return false;
  }
  step_ = line;
  UIWinPrintf(window_, "%s", line.c_str());
  return true;
}

void Installation::End(const std::string& note) {
  UIWinPrintf(window_, "%s\n", note.c_str());
  dos::ReportPrintf(stdout, "%s%s\n", step_.c_str(), note.c_str());
}

// Closes a step that was already under way when the signal came; Begin covers those that had not
// started. Setting interrupted_step_ makes Begin refuse whatever follows.
void Installation::Interrupted() {
  interrupted_step_ = step_;
  End(" - interrupted");
}

void Installation::MakeDirectory(const char* message_format, const std::string& dos_dir) {
  char line[160];
  std::snprintf(line, sizeof line, message_format, dos_dir.c_str());
  if (!Begin(line)) return;
  // The second test accepts a directory that is already there, so installing over an existing
  // installation does not fail here.
  if (dos::MakeDirectory(dos_dir) == dos::Error::kNone || dos::IsDirectory(dos_dir)) {
    End();  // made, or made before
    return;
  }
  // Saved before End, whose output may change errno.
  const int error_number = errno;
  End(" - FAILED");
  failures_.push_back("Unable to create directory " + dos_dir + ": " +
                      std::strerror(error_number));
}

// Returns false only when another run holds the lock in the work directory. If the main directory
// does not resolve to a host path, no lock is taken and the result is true.
bool Installation::HoldInstallation(const InstallPaths& paths) {
  const dos::Resolved main_dir = dos::ResolvePath(paths.main_dir);
  if (main_dir.error == dos::Error::kNone) {
    const std::string lock_dir = installation::Installation::At(main_dir.host).work_dir();
    if (run_lock_.Take(lock_dir) == dos::RunLock::Result::kHeld) {
      failures_.push_back(dos::RunLockHeldLine(lock_dir) + ".");
      return false;
    }
  }
  // This comes after the lock test because a run that holds the lock may still be writing its
  // temporary files, and they must not be removed under it.
  for (const std::string& dir :
       {paths.main_dir, paths.work_dir, paths.node_dir, paths.display_dir}) {
    const dos::Resolved written = dos::ResolvePath(dir);
    if (written.error == dos::Error::kNone) dos::RemoveStaleTemporaries(written.host);
  }
  return true;
}

void Installation::CopyFile(const std::string& message, const std::string& name,
                            const std::string& dos_dir) {
  if (!Begin(message)) return;
  // The bare file name resolves in the current directory, which serves as the distribution
  // directory.
  const dos::Resolved source = dos::ResolvePath(name);
  const dos::Resolved target = dos::ResolvePath(dos_dir + "\\" + name);
  // This text stands when the target path does not resolve; CopyInBlocks replaces it whenever it
  // returns kFailed.
  std::string reason = "the directory cannot be reached";
  const CopyResult result = target.error != dos::Error::kNone
                                ? CopyResult::kFailed
                                : CopyInBlocks(source.host, target.host, reason);
  switch (result) {
    case CopyResult::kCopied:
      End();
      return;
    case CopyResult::kNoSource:
      End(" - missing");
      failures_.push_back(name + " is missing from the distribution directory " +
                          dos::CurrentDirectory() + ".");
      return;
    case CopyResult::kFailed:
      End(" - FAILED");
      failures_.push_back("Unable to copy " + name + " to " + dos_dir + ": " + reason);
      return;
    case CopyResult::kInterrupted:
      Interrupted();
      return;
  }
}

bool Installation::WriteWhole(const std::string& main_dir, const char* name,
                              const std::string& bytes, bool as_dos_text, Backup backup) {
  const std::string dos_path = main_dir + "\\" + name;
  const dos::Resolved target = dos::ResolvePath(dos_path);
  // Without this test, a second run with the same settings would replace the .BAK with a copy of
  // the current file and lose the earlier version. Files written with Backup::kNone skip it and
  // are always written.
  if (backup == Backup::kKeepAsBak && target.error == dos::Error::kNone &&
      HoldsExactly(target.host, bytes)) {
    return true;
  }
  // The name is cut at its first dot, so SYSDAT1.DAT is backed up as SYSDAT1.BAK.
  const std::string backup_name =
      std::string(name).substr(0, std::string_view(name).find('.')) + ".BAK";
  const dos::Resolved backup_path = dos::ResolvePath(main_dir + "\\" + backup_name);
  // Only an ordinary file is kept as the backup; anything else in the way
  // makes the write fail.
  struct stat existing {};
  const bool keep_backup = backup == Backup::kKeepAsBak && target.error == dos::Error::kNone &&
                           ::stat(target.host.c_str(), &existing) == 0 &&
                           S_ISREG(existing.st_mode);
  dos::TextWriter file;
  if (target.error == dos::Error::kNone && backup_path.error == dos::Error::kNone &&
      file.Create(target.host)) {
    if (as_dos_text) {
      file.Write(bytes);
    } else {
      file.WriteBytes(bytes.data(), bytes.size());
    }
    // An empty path tells Commit to keep no backup.
    if (file.Commit(keep_backup ? backup_path.host : std::string())) return true;
  }
  // The writer has no error text if a path did not resolve and Create was never called, so the
  // general reason is used then.
  const std::string reason = file.ErrorText().empty() ? "the directory cannot be reached"
                                                      : file.ErrorText();
  failures_.push_back("Unable to write " + dos_path + ": " + reason);
  return false;
}

void Installation::WriteBoardBat(const std::string& main_dir) {
  if (!Begin("Creating BOARD.BAT in Main BBS Directory.")) return;
  End(WriteWhole(main_dir, "BOARD.BAT", BoardBatText(main_dir), true, Backup::kNone)
          ? ""
          : " - FAILED");
}

void Installation::WriteSystemFiles(const std::string& main_dir, const BbsSettings& settings,
                                    const CurrentSystemFiles& current) {
  if (!Begin("Creating System Data Files in Main BBS Directory.")) return;
  // SYSDAT1.DAT is written only once SYSDAT2.DAT is in place. If the first write fails, failures_
  // gets two entries: the reason from WriteWhole and the note that the other file was left out.
  if (!WriteWhole(main_dir, "SYSDAT2.DAT", BytesOf(BuildSysdat2(main_dir, current.paths)), false,
                  Backup::kKeepAsBak)) {
    End(" - FAILED");
    failures_.push_back("SYSDAT1.DAT was not written either.");
    return;
  }
  End(WriteWhole(main_dir, "SYSDAT1.DAT", BytesOf(BuildSysdat1(settings, current.system)), false,
                 Backup::kKeepAsBak)
          ? ""
          : " - FAILED");
}

void Installation::WriteNodeFile(const std::string& main_dir, const BbsSettings& settings,
                                 const CurrentSystemFiles& current) {
  if (!Begin("Creating Node Data File in Main BBS Directory.")) return;
  End(WriteWhole(main_dir, "NODE.DAT", BuildNodeFile(settings, current.nodes), false,
                 Backup::kKeepAsBak)
          ? ""
          : " - FAILED");
}

void Installation::Finish(const std::string& main_dir) {
  if (failures_.empty()) {
    const std::string done = "Installation of " + main_dir + " complete.";
    UIWinPrintf(window_, "%s\n", done.c_str());
    dos::ReportPrintf(stdout, "%s\n", done.c_str());
    return;
  }
  dos::ReportPrintf(stdout, "The installation is NOT complete:\n");
  // The main window has 18 rows: the heading, a blank row, the failures, a
  // blank row and the prompt. What does not fit is listed on stderr at exit.
  constexpr int kFailureRows = 14;
  int rows = 0;
  for (const std::string& failure : failures_) rows += RowsOf(failure);
  // When the list is too long, one row is given up for the "... and more" line. Eight failures of
  // 79 characters need 16 rows, so 13 are used: six failures fill 12, a seventh would reach 14,
  // and the last line says 2 more.
  const int rows_for_list = rows <= kFailureRows ? kFailureRows : kFailureRows - 1;

  UIWinClear(window_);
  UIWinPrintf(window_, "The installation is NOT complete:\n\n");
  std::size_t shown = 0;
  for (int used = 0; shown < failures_.size(); ++shown) {
    used += RowsOf(failures_[shown]);
    // A failure is shown whole or not at all. Leaving before the increment keeps shown equal to
    // the number printed, which the count below relies on.
    if (used > rows_for_list) break;
    UIWinPrintf(window_, "%s\n", failures_[shown].c_str());
  }
  if (shown < failures_.size()) {
    UIWinPrintf(window_, "... and %zu more, all listed when the program ends.\n",
                failures_.size() - shown);
  }
  UIWinPrintf(window_, "\nPress any key to end the installation program.");
  // Waits for a key so that the list can be read before the program goes on.
  UIGetKey();
}
