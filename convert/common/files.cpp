#include "common/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "dos/dos.h"
#include "dos/file_replacement.h"

namespace convert {

namespace {
constexpr std::size_t kStreamBufferBytes = 64 * 1024;
}

std::string PathIn(const std::string& dir, std::string_view name) {
  std::string joined = dir;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  const dos::Resolved resolved = dos::ResolvePath(joined);
  return resolved.error == dos::Error::kNone ? resolved.host : joined;
}

std::string SystemErrorText() { return std::strerror(errno); }

// ---- InputFile -----------------------------------------------------------------

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& host_path) {
  Close();
  failed_ = false;
  stream_ = std::fopen(host_path.c_str(), "rb");
  if (stream_ == nullptr) return false;
  std::setvbuf(stream_, nullptr, _IOFBF, kStreamBufferBytes);
  if (fseeko(stream_, 0, SEEK_END) != 0 || (length_ = ftello(stream_)) < 0 ||
      fseeko(stream_, 0, SEEK_SET) != 0) {
    Close();
    return false;
  }
  return true;
}

bool InputFile::Seek(std::int64_t offset) {
  if (offset < 0 || fseeko(stream_, offset, SEEK_SET) != 0) {
    failed_ = true;
    return false;
  }
  return true;
}

bool InputFile::Read(void* data, std::size_t size_bytes) {
  return ReadSome(data, size_bytes) == size_bytes;
}

std::size_t InputFile::ReadSome(void* data, std::size_t size_bytes) {
  if (size_bytes == 0) return 0;
  const std::size_t got = std::fread(data, 1, size_bytes, stream_);
  if (got < size_bytes && std::ferror(stream_)) failed_ = true;
  return got;
}

int InputFile::Get() {
  const int c = std::getc(stream_);
  if (c == EOF && std::ferror(stream_)) failed_ = true;
  return c == EOF ? -1 : c;
}

void InputFile::Close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  length_ = 0;
}

// ---- whole files -------------------------------------------------------------------

std::int64_t FileLength(const std::string& host_path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(host_path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

void RemoveFile(const std::string& host_path) { std::remove(host_path.c_str()); }

void RemoveStaleTemporariesOf(const std::string& target_host_path) {
  const std::filesystem::path target(target_host_path);
  dos::RemoveStaleTemporaries(target.parent_path().string(), target.filename().string());
}

}  // namespace convert
