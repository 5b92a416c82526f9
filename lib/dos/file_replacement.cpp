/*
 * Builds the new version of a file under a temporary name beside the target and puts it in place
 * once complete. Create opens the temporary, the write calls fill it, mostly through one 64 KiB
 * buffer, and Commit flushes, syncs, closes and moves it. Prepare does the flush and close early
 * for callers that sync many files together; Commit then does no syncing itself. The first error
 * is kept and turns later writes into no-ops, so it surfaces at Prepare or Commit. Abandon, which
 * the destructor also calls, deletes a temporary that was not committed or released.
 */
#include "dos/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dos/journal.h"
#include "dos/listing_cache.h"

namespace dos {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kNameAttempts = 100;
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The decimal number that ends `text` after its last dot, with the text
// before that dot; nothing when the last part is not all digits.
std::optional<std::pair<std::string_view, std::int64_t>> SplitNumber(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == text.size()) return std::nullopt;
  const std::string_view digits = text.substr(dot + 1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars accepts a minus sign, stops at the first non-digit and reports overflow; all three
  // are refused here.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '-') {
    return std::nullopt;
  }
  return std::pair{text.substr(0, dot), value};
}

// Signal 0 only tests for the process. EPERM means it exists under another user, so only ESRCH
// counts as gone.
bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// Process 1234 replacing /bbs/USERS.BBS gets /bbs/.USERS.BBS.1234.0.tmp. Staying in the same
// directory lets a rename put the file in place, and TemporaryNameOwner parses this form back, so
// the two must change together.
std::string TemporaryPathFor(const std::string& target_host_path, int counter) {
  return DirectoryOf(target_host_path) + "/." + BaseNameOf(target_host_path) + "." +
         std::to_string(::getpid()) + "." + std::to_string(counter) +
         std::string(kTemporarySuffix);
}

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Create(const std::string& host_path,
                             const std::optional<FileOwnership>& model) {
  Abandon();
  target_ = host_path;
  failed_ = false;
  error_text_.clear();
  used_ = 0;
  position_ = 0;

  const FileOwnership ownership = OwnershipForFile(host_path, model);
  // O_EXCL refuses a name that exists, such as one left by a dead process with the same number;
  // then the next counter is tried, from 0 to 99. Another error ends the loop.
  for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
    temp_ = TemporaryPathFor(host_path, attempt);
    ChangeEntries({}, temp_, [&] {
      return (fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) >= 0;
    });
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_text_ = std::strerror(errno);
    temp_.clear();
    return false;
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);

  // Created private (0600); where the model's bits cannot be set (a file
  // system without permissions) it stays so, never wider than the model.
  ApplyOwnership(fd_, ownership);
  return true;
}

// Keeps the first error only. Abandon leaves this state alone, so the text can still be read after
// a failed Commit.
void FileReplacement::Fail(int error_number) {
  if (failed_) return;
  failed_ = true;
  error_text_ = std::strerror(error_number);
}

void FileReplacement::Flush() {
  std::size_t done = 0;
  while (done < used_ && !failed_) {
    const ssize_t put = ::write(fd_, buffer_.get() + done, used_ - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that returns zero sets no errno, so it is reported as a full disk.
      Fail(put < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  used_ = 0;
}

// size_bytes must not exceed kBufferBytes, as a flush can free no more than that. The caller fills
// the room and then counts the bytes used with Advance.
char* FileReplacement::Reserve(std::size_t size_bytes) {
  if (fd_ < 0 || failed_) return nullptr;
  if (used_ + size_bytes > kBufferBytes) Flush();
  return failed_ ? nullptr : buffer_.get() + used_;
}

void FileReplacement::WriteBytes(const void* data, std::size_t size_bytes) {
  const char* bytes = static_cast<const char*>(data);
  while (size_bytes > 0) {
    // Pieces no larger than the buffer keep within Reserve's limit: 150,000 bytes go as 65,536,
    // 65,536 and 18,928.
    const std::size_t n = std::min(size_bytes, kBufferBytes);
    char* room = Reserve(n);
    if (room == nullptr) return;
    std::memcpy(room, bytes, n);
    Advance(n);
    bytes += n;
    size_bytes -= n;
  }
}

void FileReplacement::WriteBytesAt(std::int64_t offset, const void* data, std::size_t size_bytes) {
  if (fd_ < 0 || failed_) return;
  // Buffered bytes go out first; otherwise a later flush could overwrite the patch. pwrite leaves
  // the file offset alone, so appending continues where it was.
  Flush();
  const char* bytes = static_cast<const char*>(data);
  while (size_bytes > 0 && !failed_) {
    const ssize_t put = ::pwrite(fd_, bytes, size_bytes, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      Fail(put < 0 ? errno : ENOSPC);
      break;
    }
    bytes += put;
    offset += put;
    size_bytes -= static_cast<std::size_t>(put);
  }
}

bool FileReplacement::Prepare() {
  if (fd_ < 0) {
    if (error_text_.empty()) error_text_ = "no file was created";
    return false;
  }
  Flush();
  // The journal syncs the file later, with others; the disk starts on it now.
  if (!failed_) StartWriteBack(fd_);
  if (::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  buffer_.reset();  // a batch of prepared replacements holds no buffers
  // Set even after a failure, so that Commit goes on to its failed_ test and removes the
  // temporary.
  prepared_ = true;
  return !failed_;
}

bool FileReplacement::Commit(const std::string& backup_host_path) {
  const bool sync_here = !prepared_;
  if (!prepared_) {
    if (fd_ < 0) {
      if (error_text_.empty()) error_text_ = "no file was created";
      return false;
    }
    Flush();
    // The data must be on the disk before the name changes; otherwise a crash could leave the
    // target's name on an incomplete file.
    if (!failed_ && ::fsync(fd_) != 0) Fail(errno);
    if (::close(fd_) != 0) Fail(errno);
    fd_ = -1;
  }
  if (failed_) {
    Abandon();
    return false;
  }

  // The single-file case of the journal: the previous target keeps the
  // backup name as a second name, then the new version takes the target's.
  std::string error;
  if (!PutInPlace({ChangeKind::kReplace, temp_, target_, backup_host_path}, error)) {
    Fail(errno);
    Abandon();
    return false;
  }
  // The temporary name has been used up; clearing it keeps Abandon and the destructor from trying
  // to delete it.
  temp_.clear();
  prepared_ = false;
  if (sync_here && !SyncDirectory(DirectoryOf(target_))) {
    // The new version is in place; only its name may not yet be on the disk.
    Fail(errno);
    return false;
  }
  return true;
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  prepared_ = false;
  if (!temp_.empty()) RemoveFile(temp_);
  temp_.clear();
  used_ = 0;
}

// Unlike Abandon it leaves the temporary on the disk, for whoever takes it over to put in place or
// delete. Bytes still in the buffer are not written, so Prepare has to come first.
void FileReplacement::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  prepared_ = false;
  temp_.clear();
  used_ = 0;
}

namespace {

// Opens `host_path` with `flags`, runs `sync` on it and closes it, keeping
// the sync's errno.
bool SyncOpened(const std::string& host_path, int flags, int (*sync)(int)) {
  const int fd = ::open(host_path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = sync(fd) == 0;
  const int sync_error = errno;
  ::close(fd);
  errno = sync_error;
  return synced;
}

}  // namespace

bool RemoveFile(const std::string& host_path, const FileRemover& remover) {
  return ChangeEntries(host_path, {}, [&] {
    // A file already gone counts as removed; a remover's own answer is taken as it is.
    return remover ? remover(host_path) : ::unlink(host_path.c_str()) == 0 || errno == ENOENT;
  });
}

bool SyncFile(const std::string& host_path) { return SyncOpened(host_path, O_RDONLY, ::fsync); }

void StartWriteBack(int fd) {
  // Only a head start: where the call is not available the fsync does it all.
  static_cast<void>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
}

bool SyncDirectory(const std::string& host_dir) {
  return SyncOpened(host_dir, O_RDONLY | O_DIRECTORY, ::fsync);
}

bool SyncFileSystem(const std::string& host_path) {
  return SyncOpened(host_path, O_RDONLY, ::syncfs);
}

std::optional<pid_t> TemporaryNameOwner(std::string_view entry_name,
                                        std::string_view target_name) {
  if (entry_name.size() <= kTemporarySuffix.size() || entry_name.front() != '.' ||
      !entry_name.ends_with(kTemporarySuffix)) {
    return std::nullopt;
  }
  const std::string_view stem =
      entry_name.substr(1, entry_name.size() - 1 - kTemporarySuffix.size());
  // Numbers come off the end because the target name may hold dots itself: "USERS.BBS.1234.0"
  // gives counter 0, then pid 1234, then the name "USERS.BBS".
  const auto counter = SplitNumber(stem);
  if (!counter) return std::nullopt;
  const auto pid = SplitNumber(counter->first);
  // Zero is refused because kill would take it as the caller's own process group, and so is a
  // number that pid_t cannot hold.
  if (!pid || pid->second <= 0 || pid->second != static_cast<pid_t>(pid->second)) {
    return std::nullopt;
  }
  const std::string_view name = pid->first;
  if (name.empty()) return std::nullopt;
  if (!target_name.empty() &&
      (name.size() != target_name.size() ||
       ::strncasecmp(name.data(), target_name.data(), name.size()) != 0)) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid->second);
}

std::vector<std::string> StaleTemporaries(const std::string& host_dir,
                                          std::string_view target_name) {
  std::vector<std::string> stale;
  std::vector<std::string> journals;
  if (DIR* dir = ::opendir(host_dir.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      const auto owner = TemporaryNameOwner(name, target_name);
      // A temporary whose process still runs may be in use, so it is left out, as are this
      // process's own.
      if (owner && *owner != ::getpid() && ProcessIsGone(*owner)) stale.emplace_back(name);
      if (name.size() > 4 && ::strcasecmp(name.data() + name.size() - 4, ".JNL") == 0) {
        journals.emplace_back(name);
      }
    }
    ::closedir(dir);
  }
  // A new file that a journal here names is that journal's: the next run of
  // its program puts it in place.
  for (const std::string& name : journals) {
    Journal journal(host_dir, name);
    std::string error;
    if (stale.empty() || !journal.Load(error)) continue;
    for (const JournalUnit& unit : journal.Units()) {
      for (const JournalEntry& entry : unit.entries) {
        const std::filesystem::path staged(entry.staged);
        // The "/x" gives the directory a file part, so that after normalising both "/bbs/" and
        // "/bbs" yield the parent "/bbs".
        if (staged.parent_path() ==
            std::filesystem::path(host_dir + "/x").lexically_normal().parent_path()) {
          std::erase(stale, staged.filename().string());
        }
      }
    }
  }
  return stale;
}

int RemoveStaleTemporaries(const std::string& host_dir, std::string_view target_name) {
  const std::vector<std::string> stale = StaleTemporaries(host_dir, target_name);
  int removed = 0;
  for (const std::string& name : stale) {
    if (RemoveFile(host_dir + "/" + name)) ++removed;
  }
  return removed;
}

}  // namespace dos
