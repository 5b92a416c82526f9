#include "dos/dostext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

namespace dos {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;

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

}  // namespace

// ---- TextReader ---------------------------------------------------------------

TextReader::TextReader() : buffer_(kBufferBytes) {}

TextReader::~TextReader() { Close(); }

bool TextReader::Open(const std::string& host_path) {
  Close();
  fd_ = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  pos_ = end_ = 0;
  ended_ = failed_ = false;
  return fd_ >= 0;
}

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ended_ = true;
}

bool TextReader::Refill() {
  if (ended_) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    failed_ = got < 0;
    ended_ = true;
    return false;
  }
}

int TextReader::Get() {
  for (;;) {
    if (pos_ == end_ && !Refill()) return -1;
    const unsigned char c = buffer_[pos_++];
    if (c == kCr) continue;
    if (c == kCtrlZ) {
      ended_ = true;
      pos_ = end_ = 0;
      return -1;
    }
    return c;
  }
}

bool TextReader::ReadLine(std::string& line, std::size_t max_chars) {
  line.clear();
  while (line.size() < max_chars) {
    const int c = Get();
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == kLf) break;
  }
  return !line.empty();
}

// ---- TextWriter -----------------------------------------------------------------

TextWriter::TextWriter() : buffer_(kBufferBytes) {}

TextWriter::~TextWriter() { Abandon(); }

bool TextWriter::Create(const std::string& host_path) {
  Abandon();
  target_ = host_path;
  failed_ = false;
  error_text_.clear();
  used_ = 0;

  const std::string dir = DirectoryOf(host_path);
  const std::string name = BaseNameOf(host_path);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = dir + "/." + name + "." + std::to_string(::getpid()) + "." +
            std::to_string(attempt) + ".tmp";
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_text_ = std::strerror(errno);
    temp_.clear();
    return false;
  }

  struct stat old_file {};
  if (::stat(host_path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
    // Root replacing a sysop's file keeps the sysop as its owner; a file whose
    // owner cannot be kept loses its set-id bits.
    const bool same_owner = old_file.st_uid == ::geteuid() ||
                            ::fchown(fd_, old_file.st_uid, old_file.st_gid) == 0;
    ::fchmod(fd_, old_file.st_mode & (same_owner ? 07777 : 0777));
  }
  return true;
}

void TextWriter::Fail(int error_number) {
  if (failed_) return;
  failed_ = true;
  error_text_ = std::strerror(error_number);
}

void TextWriter::Flush() {
  std::size_t done = 0;
  while (done < used_ && !failed_) {
    const ssize_t put = ::write(fd_, buffer_.data() + done, used_ - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      Fail(put < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  used_ = 0;
}

void TextWriter::WriteBytes(const void* data, std::size_t size_bytes) {
  if (fd_ < 0 || failed_) return;
  const char* bytes = static_cast<const char*>(data);
  while (size_bytes > 0 && !failed_) {
    if (used_ == buffer_.size()) Flush();
    const std::size_t n = std::min(size_bytes, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes, n);
    used_ += n;
    bytes += n;
    size_bytes -= n;
  }
}

void TextWriter::Put(unsigned char c) {
  if (fd_ < 0 || failed_) return;
  if (used_ + 2 > buffer_.size()) Flush();
  if (c == kLf) buffer_[used_++] = static_cast<char>(kCr);
  buffer_[used_++] = static_cast<char>(c);
}

void TextWriter::Write(std::string_view text) {
  for (const char c : text) Put(static_cast<unsigned char>(c));
}

bool TextWriter::Prepare() {
  if (fd_ < 0) {
    if (error_text_.empty()) error_text_ = "no file was created";
    return false;
  }
  Flush();
  if (::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  prepared_ = true;
  return !failed_;
}

bool TextWriter::Commit(const std::string& backup_host_path) {
  if (!prepared_) {
    if (fd_ < 0) {
      if (error_text_.empty()) error_text_ = "no file was created";
      return false;
    }
    Flush();
    if (!failed_ && ::fsync(fd_) != 0) Fail(errno);
    if (::close(fd_) != 0) Fail(errno);
    fd_ = -1;
  }
  if (failed_) {
    Abandon();
    return false;
  }

  bool kept_backup = false;
  if (!backup_host_path.empty() && ::access(target_.c_str(), F_OK) == 0) {
    // The rename replaces an older backup.
    if (::rename(target_.c_str(), backup_host_path.c_str()) != 0) {
      Fail(errno);
      Abandon();
      return false;
    }
    kept_backup = true;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    if (kept_backup) ::rename(backup_host_path.c_str(), target_.c_str());
    Abandon();
    return false;
  }
  temp_.clear();
  prepared_ = false;
  return true;
}

void TextWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  prepared_ = false;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  used_ = 0;
}

bool SyncFileSystem(const std::string& host_path) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::syncfs(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace dos
