/*
 * Collects output in a buffer and passes it to the system in large writes. Write fills the buffer
 * and calls Flush when it is full; Close sends the rest. A writer must call Close, since the
 * destructor does not flush.
 */
#include "outfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sample_error.h"

namespace {

constexpr std::size_t kBufferBytes = 4u << 20;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw SampleError(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

OutFile::OutFile(std::string host_path)
    : path_(std::move(host_path)), buffer_(new char[kBufferBytes]) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) Fail("cannot create", path_, errno);
}

OutFile::~OutFile() {
  // Still open here only if Close was not reached or its flush threw; buffered bytes are then
  // dropped.
  if (fd_ >= 0) ::close(fd_);
}

void OutFile::Write(const void* data, std::size_t size_bytes) {
  const char* bytes = static_cast<const char*>(data);
  // Counts bytes when accepted, so Size includes those still buffered.
  size_bytes_ += static_cast<std::int64_t>(size_bytes);
  while (size_bytes > 0) {
    if (buffered_bytes_ == kBufferBytes) Flush();
    const std::size_t n = std::min(size_bytes, kBufferBytes - buffered_bytes_);
    std::memcpy(buffer_.get() + buffered_bytes_, bytes, n);
    buffered_bytes_ += n;
    bytes += n;
    size_bytes -= n;
  }
}

void OutFile::Flush() {
  const char* next = buffer_.get();
  while (buffered_bytes_ > 0) {
    const ssize_t written = ::write(fd_, next, buffered_bytes_);
    // A signal interrupted the call before any byte was written, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("cannot write", path_, written < 0 ? errno : ENOSPC);
    next += written;
    buffered_bytes_ -= static_cast<std::size_t>(written);
  }
}

void OutFile::Close() {
  Flush();
  const int fd = fd_;
  // Cleared before closing, so the destructor does not close the descriptor again if Fail throws.
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot write", path_, errno);
}

void WriteWholeFile(const std::string& host_path, std::string_view bytes) {
  OutFile file(host_path);
  file.Write(bytes);
  file.Close();
}
