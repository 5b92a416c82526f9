// The shared-file layer: stdio streams opened with a DOS sharing mode and
// transfers under byte-range locks, with the retry policy of lib/dos.
#include "data/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <optional>
#include <vector>

#include "dos/dos.h"
#include "dos/file_wait.h"
#include "dos/interruption.h"

namespace {

// DOS lock ranges end with byte 0xFFFFFFFF.
constexpr std::uint64_t kDosRangeEnd = 0x100000000ULL;
constexpr std::uint64_t kMaxDosLength = 0xFFFFFFFFULL;

// Bytes [begin, end) of a file, in DOS offsets.
struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// One attempt at an open or a lock: `held` when another process's open or
// lock refused it (rather than, say, a directory where a file should be).
struct Attempted {
  dos::Error error = dos::Error::kNone;
  bool held = false;
};

Attempted LockAttempt(dos::Error error) { return {error, error == dos::Error::kAccessDenied}; }

// Runs `attempt` until it succeeds, fails with something other than "access
// denied", or has been refused dos::kRetryAttempts times, waiting
// dos::RetryDelayMs() between attempts. Ctrl-C, SIGTERM or SIGHUP (noted by
// dos::CatchInterruptions) ends the wait at once as a failure with errno
// EINTR, so that the caller stops where it is. A long wait for a file another
// process holds is announced and a refusal to the end reported
// (dos/file_wait.h), naming the file `name_of()` gives and the `request`
// refused.
template <typename Attempt, typename NameOf>
bool Retry(Attempt attempt, NameOf name_of, std::string request) {
  const int delay_ms = dos::RetryDelayMs();
  const auto start = std::chrono::steady_clock::now();
  dos::FileWaitWatch<NameOf> watch(name_of, std::move(request));
  for (int attempts = 1;; ++attempts) {
    const Attempted attempted = attempt();
    if (attempted.error == dos::Error::kNone) {
      watch.Granted();
      return true;
    }
    if (attempted.error != dos::Error::kAccessDenied) return false;
    if (attempted.held) {
      const auto waited = std::chrono::steady_clock::now() - start;
      watch.Refused(static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    }
    if (attempts == dos::kRetryAttempts) {
      if (attempted.held) watch.GaveUp();
      errno = EACCES;
      return false;
    }
    if (!dos::PauseUnlessInterrupted(delay_ms)) {
      if (attempted.held) watch.Interrupted();
      errno = EINTR;
      return false;
    }
  }
}

// The name of a DOS path's last component.
std::string LastComponent(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// The name of the file open on `fd`, for the wait messages.
std::string NameOfOpenFile(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return "a shared file";
  return LastComponent(std::string_view(target, static_cast<std::size_t>(length)));
}

// ---- ranges held across calls (fslock) ----------------------------------------

struct HeldRange {
  const std::FILE* stream = nullptr;
  int fd = -1;
  Range range;
};

std::mutex held_mutex;
std::vector<HeldRange> held_ranges;

// The parts of `range` that no fslock of `stream` holds. Locks belong to the
// open file, and one unlock ends every lock of it over the bytes unlocked, so
// a transfer inside a held range must not unlock the held part.
std::vector<Range> NotHeld(std::FILE* stream, Range range) {
  std::vector<Range> held;
  {
    const std::lock_guard<std::mutex> guard(held_mutex);
    const int fd = fileno(stream);
    for (const HeldRange& entry : held_ranges) {
      if (entry.stream == stream && entry.fd == fd) held.push_back(entry.range);
    }
  }
  std::sort(held.begin(), held.end(),
            [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::vector<Range> pieces;
  std::uint64_t next = range.begin;
  for (const Range& h : held) {
    if (h.end <= next || h.begin >= range.end) continue;
    if (h.begin > next) pieces.push_back({next, h.begin});
    next = std::max(next, h.end);
  }
  if (next < range.end) pieces.push_back({next, range.end});
  return pieces;
}

dos::Error LockDosRange(std::FILE* stream, Range range) {
  return dos::LockRange(fileno(stream), static_cast<std::uint32_t>(range.begin),
                        static_cast<std::uint32_t>(range.end - range.begin));
}

void UnlockNotHeld(std::FILE* stream, Range range) {
  for (const Range& piece : NotHeld(stream, range)) {
    dos::UnlockRange(fileno(stream), static_cast<std::uint32_t>(piece.begin),
                     static_cast<std::uint32_t>(piece.end - piece.begin));
  }
}

// ---- locked transfers -------------------------------------------------------

// size * count bytes at the logical position, or nothing when the range
// leaves the DOS 32-bit range (or the position is unknown).
std::optional<Range> TransferRange(std::FILE* stream, std::size_t size, std::size_t count) {
  const off_t position = ftello(stream);
  std::uint64_t length = 0;
  if (position < 0 || __builtin_mul_overflow(size, count, &length) ||
      length > kMaxDosLength ||
      static_cast<std::uint64_t>(position) + length > kDosRangeEnd) {
    return std::nullopt;
  }
  return Range{static_cast<std::uint64_t>(position), static_cast<std::uint64_t>(position) + length};
}

// Offset 0 over the file's current length (a DOS file ends at 4 GB - 1).
std::optional<Range> WholeFileRange(std::FILE* stream) {
  struct stat info {};
  if (::fstat(fileno(stream), &info) != 0) return std::nullopt;
  return Range{0, std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), kMaxDosLength)};
}

// Brings the stream in step with the file at `position` once the lock is
// held. fflush writes pending output and, on an input stream, drops the
// read-ahead and moves the descriptor back to the logical position; the
// seek then leaves nothing buffered (glibc reuses a read buffer only while
// it knows the descriptor offset, which fflush forgets) and is the
// positioning call that stdio demands between reading and writing an update
// stream. So the transfer reads what the file holds now, not bytes buffered
// before another process wrote under its own lock.
bool InStepWithFile(std::FILE* stream, off_t position) {
  return std::fflush(stream) == 0 && fseeko(stream, position, SEEK_SET) == 0;
}

// Runs `transfer` under a lock of `range` and returns its result, or
// `failed` when the range cannot be locked (nothing is transferred then and
// the position stays where it was). Writers flush inside `transfer`, so that
// their bytes reach the file before the lock is released.
template <typename Result, typename Transfer>
Result Locked(std::FILE* stream, std::optional<Range> range, Result failed, Transfer transfer) {
  const off_t position = ftello(stream);
  if (!range || position < 0) {
    errno = EOVERFLOW;
    return failed;
  }
  const bool needs_lock = !NotHeld(stream, *range).empty();
  if (needs_lock && !Retry([&] { return LockAttempt(LockDosRange(stream, *range)); },
                           [&] { return NameOfOpenFile(fileno(stream)); }, "record lock")) {
    return failed;
  }
  Result result = failed;
  if (InStepWithFile(stream, position)) result = transfer();
  if (needs_lock) UnlockNotHeld(stream, *range);
  return result;
}

}  // namespace

int IsShare() { return 1; }

std::FILE* fsopen(const char* path, const char* mode, int shflag) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* stream = nullptr;
  const bool opened = Retry(
      [&] {
        const dos::OpenResult result = dos::OpenShared(path, mode, shflag);
        stream = result.stream;
        return Attempted{result.error, result.held};
      },
      [&] { return LastComponent(path); }, dos::OpenRequest(mode, shflag));
  return opened ? stream : nullptr;
}

std::size_t fsread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
  return Locked(stream, TransferRange(stream, size, count), std::size_t{0},
                [&] { return std::fread(buffer, size, count, stream); });
}

std::size_t fswrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
  return Locked(stream, TransferRange(stream, size, count), std::size_t{0}, [&] {
    const std::size_t written = std::fwrite(buffer, size, count, stream);
    return std::fflush(stream) == 0 ? written : std::size_t{0};
  });
}

int fsgetc(std::FILE* stream) {
  return Locked(stream, WholeFileRange(stream), EOF, [&] { return std::fgetc(stream); });
}

int fsputc(int c, std::FILE* stream) {
  return Locked(stream, WholeFileRange(stream), EOF, [&] {
    const int written = std::fputc(c, stream);
    return std::fflush(stream) == 0 ? written : EOF;
  });
}

char* fsgets(char* buffer, int size, std::FILE* stream) {
  return Locked(stream, WholeFileRange(stream), static_cast<char*>(nullptr),
                [&] { return std::fgets(buffer, size, stream); });
}

int fsputs(const char* text, std::FILE* stream) {
  return Locked(stream, WholeFileRange(stream), EOF, [&] {
    const int written = std::fputs(text, stream);
    return std::fflush(stream) == 0 ? written : EOF;
  });
}

int fsprintf(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(stream, format, args);
  va_end(args);
  return written;
}

char* fsgetstring(char* buffer, int n, std::FILE* stream) {
  buffer[0] = '\0';
  Locked(stream, WholeFileRange(stream), false, [&] {
    int length = 0;
    while (length < n) {
      const int c = std::fgetc(stream);
      if (c == EOF) break;
      buffer[length++] = static_cast<char>(c);
      if (c == '\0') break;
    }
    buffer[length] = '\0';
    return true;
  });
  return buffer;
}

std::string MakePathName(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

bool fslock(std::FILE* stream, std::uint32_t offset, std::uint32_t length) {
  if (length == 0) return true;
  if (!Retry([&] { return LockAttempt(dos::LockRange(fileno(stream), offset, length)); },
             [&] { return NameOfOpenFile(fileno(stream)); }, "record lock")) {
    return false;
  }
  const std::lock_guard<std::mutex> guard(held_mutex);
  held_ranges.push_back({stream, fileno(stream), Range{offset, std::uint64_t{offset} + length}});
  return true;
}

void fsunlock(std::FILE* stream, std::uint32_t offset, std::uint32_t length) {
  if (length == 0) return;
  const Range range{offset, std::uint64_t{offset} + length};
  {
    const std::lock_guard<std::mutex> guard(held_mutex);
    const auto entry = std::find_if(held_ranges.begin(), held_ranges.end(), [&](const HeldRange& h) {
      return h.stream == stream && h.range.begin == range.begin && h.range.end == range.end;
    });
    if (entry != held_ranges.end()) held_ranges.erase(entry);
  }
  UnlockNotHeld(stream, range);
}

FsRangeLock::FsRangeLock(std::FILE* stream, std::uint32_t offset, std::uint32_t length)
    : stream_(stream), offset_(offset), length_(length), locked_(fslock(stream, offset, length)) {}

FsRangeLock::~FsRangeLock() {
  if (locked_) fsunlock(stream_, offset_, length_);
}
