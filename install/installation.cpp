#include "installation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/system_defaults.h"
#include "dos/dos.h"
#include "dos/dostext.h"
#include "system_records.h"

namespace {

constexpr std::int64_t kCopyBlockBytes = 61440;

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The loop that starts the BBS and runs the doors and events it asks for.
std::string BoardBatText(const std::string& main_dir) {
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

bool ReadFull(int fd, char* data, std::int64_t size_bytes) {
  while (size_bytes > 0) {
    const ssize_t got = ::read(fd, data, static_cast<std::size_t>(size_bytes));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the file became shorter while we copied it
      return false;
    }
    data += got;
    size_bytes -= got;
  }
  return true;
}

bool WriteFull(int fd, const char* data, std::int64_t size_bytes) {
  while (size_bytes > 0) {
    const ssize_t put = ::write(fd, data, static_cast<std::size_t>(size_bytes));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    size_bytes -= put;
  }
  return true;
}

enum class CopyResult { kCopied, kNoSource, kFailed };

// Copies in blocks of 61,440 bytes: the full blocks, then the rest in one
// block. A copy that fails part-way is removed, so that no truncated program
// is left behind looking installed. A source that is there but cannot be
// read is a failure, not a file missing from the distribution.
CopyResult CopyInBlocks(const std::string& source_host, const std::string& target_host,
                        std::string& reason) {
  const int source = ::open(source_host.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    if (errno == ENOENT) return CopyResult::kNoSource;
    reason = std::strerror(errno);
    return CopyResult::kFailed;
  }
  const int target = ::open(target_host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (target < 0) {
    reason = std::strerror(errno);
    ::close(source);
    return CopyResult::kFailed;
  }

  std::vector<char> block(kCopyBlockBytes);
  std::int64_t remaining = ::lseek(source, 0, SEEK_END);
  bool ok = remaining >= 0 && ::lseek(source, 0, SEEK_SET) == 0;
  while (ok && remaining > 0) {
    const std::int64_t size_bytes = std::min(remaining, kCopyBlockBytes);
    ok = ReadFull(source, block.data(), size_bytes) && WriteFull(target, block.data(), size_bytes);
    remaining -= size_bytes;
  }
  if (!ok) reason = std::strerror(errno);
  if (::close(target) != 0 && ok) {
    ok = false;
    reason = std::strerror(errno);
  }
  ::close(source);
  if (!ok) {
    ::unlink(target_host.c_str());
    return CopyResult::kFailed;
  }
  return CopyResult::kCopied;
}

// Rows a line takes in the main window, whose lines wrap after 78 columns.
int RowsOf(const std::string& line) {
  constexpr int kWidth = 78;
  return std::max<int>(1, (static_cast<int>(line.size()) + kWidth - 1) / kWidth);
}

template <typename Record>
std::string BytesOf(const Record& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

}  // namespace

void Installation::Say(const std::string& line) {
  UIWinPrintf(window_, "%s\n", line.c_str());
  if (UIHeadless()) std::printf("%s\n", line.c_str());
}

void Installation::MakeDirectory(const char* message_format, const std::string& dos_dir) {
  char line[160];
  std::snprintf(line, sizeof line, message_format, dos_dir.c_str());
  Say(line);
  if (dos::MakeDirectory(dos_dir) == dos::Error::kNone) return;
  const int error_number = errno;
  if (dos::IsDirectory(dos_dir)) return;  // made before: fine
  failures_.push_back("Unable to create directory " + dos_dir + ": " +
                      std::strerror(error_number));
}

void Installation::CopyFile(const std::string& message, const std::string& name,
                            const std::string& dos_dir) {
  Say(message);
  const dos::Resolved source = dos::ResolvePath(name);
  const dos::Resolved target = dos::ResolvePath(dos_dir + "\\" + name);
  if (source.error != dos::Error::kNone) return;
  std::string reason = "the directory cannot be reached";
  if (target.error == dos::Error::kNone &&
      CopyInBlocks(source.host, target.host, reason) != CopyResult::kFailed) {
    return;
  }
  failures_.push_back("Unable to copy " + name + " to " + dos_dir + ": " + reason);
}

bool Installation::WriteWhole(const std::string& main_dir, const char* name,
                              const std::string& bytes, bool as_dos_text) {
  const std::string dos_path = main_dir + "\\" + name;
  const dos::Resolved target = dos::ResolvePath(dos_path);
  dos::TextWriter file;
  if (target.error == dos::Error::kNone && file.Create(target.host)) {
    if (as_dos_text) {
      file.Write(bytes);
    } else {
      file.WriteBytes(bytes.data(), bytes.size());
    }
    if (file.Commit()) return true;
  }
  const std::string reason = file.ErrorText().empty() ? "the directory cannot be reached"
                                                      : file.ErrorText();
  failures_.push_back("Unable to write " + dos_path + ": " + reason);
  return false;
}

void Installation::WriteBoardBat(const std::string& main_dir) {
  Say("Creating BOARD.BAT in Main BBS Directory.");
  WriteWhole(main_dir, "BOARD.BAT", BoardBatText(main_dir), true);
}

void Installation::WriteSystemFiles(const std::string& main_dir, const BbsSettings& settings) {
  Say("Creating System Data Files in Main BBS Directory.");
  if (!WriteWhole(main_dir, "SYSDAT2.DAT", BytesOf(Sysdat2For(main_dir)), false)) {
    failures_.push_back("SYSDAT1.DAT was not written either.");
    return;
  }
  WriteWhole(main_dir, "SYSDAT1.DAT", BytesOf(BuildSysdat1(settings)), false);
}

void Installation::WriteNodeFile(const std::string& main_dir, const BbsSettings& settings) {
  Say("Creating Node Data File in Main BBS Directory.");
  WriteWhole(main_dir, "NODE.DAT", BytesOf(BuildNodeRecord(settings)), false);
}

void Installation::ShowFailures() {
  if (failures_.empty()) return;
  // The main window has 18 rows: the heading, a blank row, the failures, a
  // blank row and the prompt. What does not fit is listed on stderr at exit.
  constexpr int kFailureRows = 14;
  int rows = 0;
  for (const std::string& failure : failures_) rows += RowsOf(failure);
  const int rows_for_list = rows <= kFailureRows ? kFailureRows : kFailureRows - 1;

  UIWinClear(window_);
  UIWinPrintf(window_, "The installation is NOT complete:\n\n");
  std::size_t shown = 0;
  for (int used = 0; shown < failures_.size(); ++shown) {
    used += RowsOf(failures_[shown]);
    if (used > rows_for_list) break;
    UIWinPrintf(window_, "%s\n", failures_[shown].c_str());
  }
  if (shown < failures_.size()) {
    UIWinPrintf(window_, "... and %zu more, all listed when the program ends.\n",
                failures_.size() - shown);
  }
  UIWinPrintf(window_, "\nPress any key to end the installation program.");
  UIGetKey();
}
