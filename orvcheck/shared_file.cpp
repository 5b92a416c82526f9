#include "shared_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos.h"
#include "dos/interruption.h"

namespace {

// DOS locks end with byte 0xFFFFFFFF; bytes past it cannot be locked.
constexpr std::int64_t kDosRangeEnd = 0x100000000LL;

template <typename Attempt>
dos::Error Briefly(Attempt attempt) {
  dos::Error error = dos::Error::kNone;
  for (int attempts = 1; attempts <= kBriefAttempts; ++attempts) {
    error = attempt();
    if (error != dos::Error::kAccessDenied) break;
    if (attempts < kBriefAttempts && !dos::PauseUnlessInterrupted(dos::RetryDelayMs())) break;
  }
  return error;
}

// A file that this process may read: "access denied" then means a node's
// sharing mode, not the file's permissions.
bool Readable(const std::string& dos_path) {
  const dos::Resolved resolved = dos::ResolvePath(dos_path);
  return resolved.error == dos::Error::kNone && ::access(resolved.host.c_str(), R_OK) == 0;
}

}  // namespace

SharedFile::~SharedFile() { Close(); }

OpenOutcome SharedFile::Open(const std::string& dos_path, int share) {
  Close();
  const dos::Error error = Briefly([&] {
    const dos::OpenResult result = dos::OpenShared(dos_path, "rb", share);
    stream_ = result.stream;
    return result.error;
  });
  switch (error) {
    case dos::Error::kNone:
      break;
    case dos::Error::kNotFound:
      return OpenOutcome::kMissing;
    case dos::Error::kAccessDenied:
      return Readable(dos_path) ? OpenOutcome::kInUse : OpenOutcome::kUnreadable;
    default:
      return OpenOutcome::kUnreadable;
  }
  struct stat info {};
  if (::fstat(fileno(stream_), &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return OpenOutcome::kUnreadable;
  }
  size_bytes_ = info.st_size;
  return OpenOutcome::kOpened;
}

void SharedFile::Close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  size_bytes_ = 0;
}

ReadOutcome SharedFile::Read(std::int64_t offset, std::size_t length, char* out) {
  if (stream_ == nullptr || offset < 0) return ReadOutcome::kFailed;
  const int fd = fileno(stream_);
  const std::int64_t lock_end = std::min(offset + static_cast<std::int64_t>(length), kDosRangeEnd);
  const auto lock_offset = static_cast<std::uint32_t>(std::min(offset, kDosRangeEnd));
  const auto lock_length = static_cast<std::uint32_t>(std::max<std::int64_t>(0, lock_end - offset));
  if (Briefly([&] { return dos::LockRange(fd, lock_offset, lock_length); }) != dos::Error::kNone) {
    return ReadOutcome::kInUse;
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out + done, length - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  dos::UnlockRange(fd, lock_offset, lock_length);
  return done == length ? ReadOutcome::kOk : ReadOutcome::kFailed;
}
