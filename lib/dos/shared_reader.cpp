/*
 * Reads a shared file by locking a range, reading it with pread and unlocking it, all on one
 * stream's descriptor. Open comes first and stores the retry policy that later lock requests use.
 * Hold records one range in held_; reads consult it to skip locking inside that range and to leave
 * its bytes locked afterwards.
 */
#include "dos/shared_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/file_wait.h"

namespace dos {
namespace {

// DOS locks end with byte 0xFFFFFFFF; bytes past it cannot be locked by
// anyone, so they are read without a lock.
constexpr std::int64_t kDosRangeEnd = 0x100000000LL;
constexpr std::int64_t kMaxDosLength = 0xFFFFFFFFLL;

}  // namespace

SharedReader::~SharedReader() { Close(); }

Attempted SharedReader::Open(std::string_view path, int share, const RetryPolicy& policy) {
  Close();
  policy_ = policy;
  name_ = FileNameOf(path);
  // Only another open's sharing mode is waited for: a missing permission or
  // a directory of the name stays as it is.
  Error lasting = Error::kNone;
  const Attempted opened = Retry(
      policy,
      [&] {
        const OpenResult result = OpenShared(path, "rb", share);
        stream_ = result.stream;
        // errno is read straight after OpenShared. Retry is given kOther so that it stops, and
        // lasting carries the real answer past it: a missing permission leaves Open as
        // kAccessDenied.
        if (result.error == Error::kAccessDenied && !result.held) {
          lasting = errno == EISDIR ? Error::kOther : Error::kAccessDenied;
          return Attempted{Error::kOther};
        }
        return Attempted{result.error, result.held};
      },
      [&] { return name_; }, OpenRequest("rb", share));
  if (lasting != Error::kNone) return {lasting, false};
  if (opened.error != Error::kNone) return opened;
  struct stat info {};
  if (::fstat(fileno(stream_), &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    // Set after Close, since fclose may change errno.
    errno = EINVAL;
    return {Error::kOther, false};
  }
  size_bytes_ = info.st_size;
  return opened;
}

void SharedReader::Close() {
  // Closing the file ends its locks, so held_ is only cleared, not unlocked.
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  size_bytes_ = 0;
  held_ = {};
}

int SharedReader::fd() const { return stream_ == nullptr ? -1 : fileno(stream_); }

bool SharedReader::Lock(LockSpan span) {
  if (span.length == 0 || InsideHeld(span)) return true;
  return Retry(policy_, [&] { return LockAttempt(LockRange(fd(), span.offset, span.length)); },
               [&] { return name_; }, "record lock")
             .error == Error::kNone;
}

// Sums in 64 bits, as an end can be 0x100000000, which would wrap to 0. With offset 100 and length
// 100 held, a span of 50 at 150 is inside and one of 51 is not.
bool SharedReader::InsideHeld(LockSpan span) const {
  return held_.length != 0 && span.offset >= held_.offset &&
         std::uint64_t{span.offset} + span.length <= std::uint64_t{held_.offset} + held_.length;
}

// Locks belong to the open file, and one unlock ends every lock of it over
// the bytes unlocked: a read reaching past the held range releases only its
// own part.
void SharedReader::UnlockOutsideHeld(LockSpan span) {
  const std::uint64_t begin = span.offset;
  const std::uint64_t end = begin + span.length;
  const std::uint64_t held_begin = held_.offset;
  const std::uint64_t held_end = held_.length == 0 ? held_begin : held_begin + held_.length;
  const auto unlock = [&](std::uint64_t from, std::uint64_t to) {
    if (from < to) {
      UnlockRange(fd(), static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from));
    }
  };
  if (held_end <= begin || held_begin >= end) {
    unlock(begin, end);
    return;
  }
  // With 100 to 199 held, a read of 50 to 149 unlocks only 50 to 99: the second call gets 200 and
  // 150 and does nothing.
  unlock(begin, held_begin);
  unlock(held_end, end);
}

SharedReader::Read SharedReader::ReadSomeAt(std::int64_t offset, void* out, std::size_t length) {
  if (stream_ == nullptr || offset < 0) return {ReadStatus::kFailed, 0};
  // At offset 0xFFFFFFF0 a read of 32 bytes locks the first 16. From 0x100000000 on, the length
  // clamps to 0 and no lock is taken.
  const std::int64_t lock_end =
      std::min(offset + static_cast<std::int64_t>(length), kDosRangeEnd);
  const LockSpan span{static_cast<std::uint32_t>(std::min(offset, kDosRangeEnd)),
                      static_cast<std::uint32_t>(
                          std::clamp<std::int64_t>(lock_end - offset, 0, kMaxDosLength))};
  const bool locked_here = !InsideHeld(span);
  if (!Lock(span)) return {ReadStatus::kInUse, 0};
  Read read;
  auto* bytes = static_cast<char*>(out);
  // pread bypasses the stream's buffer, which could hold bytes read before the lock. An error or
  // the end of the file breaks out instead of returning, so that the unlock below still runs.
  while (read.bytes < length) {
    const ssize_t got = ::pread(fd(), bytes + read.bytes, length - read.bytes,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(read.bytes)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read.status = ReadStatus::kFailed;
    if (got <= 0) break;
    read.bytes += static_cast<std::size_t>(got);
  }
  if (locked_here) UnlockOutsideHeld(span);
  return read;
}

ReadStatus SharedReader::ReadAt(std::int64_t offset, void* out, std::size_t length) {
  const Read read = ReadSomeAt(offset, out, length);
  if (read.status != ReadStatus::kOk) return read.status;
  return read.bytes == length ? ReadStatus::kOk : ReadStatus::kFailed;
}

bool SharedReader::Hold(std::int64_t offset, std::int64_t length) {
  // The old range is given up first, even if the new one is then refused.
  Release();
  if (stream_ == nullptr || offset < 0 || length < 0 || length > kMaxDosLength ||
      offset + length > kDosRangeEnd) {
    return false;
  }
  const LockSpan span{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length)};
  if (!Lock(span)) return false;
  held_ = span;
  return true;
}

void SharedReader::Release() {
  if (held_.length != 0) UnlockRange(fd(), held_.offset, held_.length);
  held_ = {};
}

}  // namespace dos
