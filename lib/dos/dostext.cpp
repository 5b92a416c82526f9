#include "dos/dostext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/listing_cache.h"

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

bool RenameEntry(const std::string& from, const std::string& to) {
  return ChangeEntries(from, to, [&] { return ::rename(from.c_str(), to.c_str()) == 0; });
}

}  // namespace

// ---- TextReader ---------------------------------------------------------------

TextReader::TextReader() : buffer_(std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes)) {}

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
    const ssize_t got = ::read(fd_, buffer_.get(), kBufferBytes);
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

void TextReader::EndAtCtrlZ() {
  ended_ = true;
  pos_ = end_ = 0;
}

int TextReader::Get() {
  for (;;) {
    if (pos_ == end_ && !Refill()) return -1;
    const unsigned char c = buffer_[pos_++];
    if (c == kCr) continue;
    if (c == kCtrlZ) {
      EndAtCtrlZ();
      return -1;
    }
    return c;
  }
}

bool TextReader::ReadLine(std::string& line, std::size_t max_chars) {
  line.clear();
  while (line.size() < max_chars) {
    if (pos_ == end_ && !Refill()) break;
    // The plain text before the next byte that needs handling, within the
    // room left in the line.
    const unsigned char* const start = buffer_.get() + pos_;
    const std::size_t span = std::min(end_ - pos_, max_chars - line.size());
    std::size_t plain = span;
    for (const unsigned char special : {kLf, kCr, kCtrlZ}) {
      if (const void* found = std::memchr(start, special, plain)) {
        plain = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - start);
      }
    }
    line.append(reinterpret_cast<const char*>(start), plain);
    pos_ += plain;
    if (plain == span) continue;
    const unsigned char special = buffer_[pos_++];
    if (special == kCr) continue;
    if (special == kCtrlZ) {
      EndAtCtrlZ();
      break;
    }
    line.push_back(static_cast<char>(kLf));
    break;
  }
  return !line.empty();
}

// ---- TextWriter -----------------------------------------------------------------

TextWriter::TextWriter() = default;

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
    ChangeEntries({}, temp_, [&] {
      return (fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) >= 0;
    });
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_text_ = std::strerror(errno);
    temp_.clear();
    return false;
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);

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
    const ssize_t put = ::write(fd_, buffer_.get() + done, used_ - done);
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
    if (used_ == kBufferBytes) Flush();
    const std::size_t n = std::min(size_bytes, kBufferBytes - used_);
    std::memcpy(buffer_.get() + used_, bytes, n);
    used_ += n;
    bytes += n;
    size_bytes -= n;
  }
}

void TextWriter::Put(unsigned char c) {
  if (fd_ < 0 || failed_) return;
  if (used_ + 2 > kBufferBytes) Flush();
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
  buffer_.reset();  // a batch of prepared writers holds no buffers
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

  bool renamed_to_backup = false;
  if (!backup_host_path.empty() && ::access(target_.c_str(), F_OK) == 0) {
    // The old version becomes the backup (replacing an older one) as a second
    // name of the same file, so that the file's own name never goes missing:
    // the rename below then replaces it in one step. Where the file system has
    // no hard links, the old version is renamed to the backup instead.
    ChangeEntries(backup_host_path, {}, [&] { return ::unlink(backup_host_path.c_str()) == 0; });
    if (!ChangeEntries({}, backup_host_path,
                       [&] { return ::link(target_.c_str(), backup_host_path.c_str()) == 0; })) {
      if (!RenameEntry(target_, backup_host_path)) {
        Fail(errno);
        Abandon();
        return false;
      }
      renamed_to_backup = true;
    }
  }
  if (!RenameEntry(temp_, target_)) {
    Fail(errno);
    if (renamed_to_backup) RenameEntry(backup_host_path, target_);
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
  if (!temp_.empty()) ChangeEntries(temp_, {}, [&] { return ::unlink(temp_.c_str()) == 0; });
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
