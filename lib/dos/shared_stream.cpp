// The shared-file layer: stdio streams opened with a DOS sharing mode and
// transfers under byte-range locks, with the retry policy of lib/dos.
#include "dos/shared_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "dos/dos.h"
#include "dos/file_wait.h"
#include "dos/retry.h"

namespace dos {

namespace {

// DOS lock ranges end with byte 0xFFFFFFFF.
constexpr std::uint64_t kDosRangeEnd = 0x100000000ULL;
constexpr std::uint64_t kMaxDosLength = 0xFFFFFFFFULL;

// Bytes [begin, end) of a file, in DOS offsets.
struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Opens and locks wait for a node as every program does.
bool Retry(auto attempt, auto name_of, std::string request) {
  return dos::Retry(dos::kWaitForNodes, attempt, name_of, std::move(request)).error ==
         dos::Error::kNone;
}

// The name of the file open on `fd`, for the wait messages.
std::string NameOfOpenFile(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return "a shared file";
  return dos::FileNameOf(std::string_view(target, static_cast<std::size_t>(length)));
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
  if (needs_lock && !Retry([&] { return dos::LockAttempt(LockDosRange(stream, *range)); },
                           [&] { return NameOfOpenFile(fileno(stream)); }, "record lock")) {
    return failed;
  }
  Result result = failed;
  if (InStepWithFile(stream, position)) result = transfer();
  if (needs_lock) UnlockNotHeld(stream, *range);
  return result;
}

}  // namespace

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
        return dos::Attempted{result.error, result.held};
      },
      [&] { return dos::FileNameOf(path); }, dos::OpenRequest(mode, shflag));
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

bool fslock(std::FILE* stream, std::uint32_t offset, std::uint32_t length) {
  if (length == 0) return true;
  if (!Retry([&] { return dos::LockAttempt(dos::LockRange(fileno(stream), offset, length)); },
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

}  // namespace dos
