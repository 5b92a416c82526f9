#include "files_bin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kStreamBufferBytes = 256 * 1024;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FilesBinWriter::~FilesBinWriter() { Abandon(); }

bool FilesBinWriter::Create(const std::string& target_host_path, std::size_t area_count) {
  Abandon();
  target_ = target_host_path;
  temp_ = DirectoryOf(target_) + "/FILES.BI$";
  error_text_.clear();

  const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    Fail();
    temp_.clear();
    return false;
  }
  // A FILES.BIN that is replaced keeps its permission bits.
  struct stat old_file {};
  if (::stat(target_.c_str(), &old_file) == 0) ::fchmod(fd, old_file.st_mode & 07777);

  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    Fail();
    ::close(fd);
    Abandon();
    return false;
  }
  stream_buffer_.resize(kStreamBufferBytes);
  std::setvbuf(stream_, stream_buffer_.data(), _IOFBF, stream_buffer_.size());

  const std::vector<char> table_room(area_count * sizeof(std::uint16_t), '\0');
  if (!table_room.empty() &&
      std::fwrite(table_room.data(), 1, table_room.size(), stream_) != table_room.size()) {
    Fail();
  }
  return true;
}

void FilesBinWriter::WriteRecord(std::string_view text) {
  char record[kRecordBytes];
  const std::size_t kept = std::min(text.size(), kTextBytes);
  std::memcpy(record, text.data(), kept);
  std::memset(record + kept, ' ', kTextBytes - kept);
  record[kTextBytes] = '\r';
  record[kTextBytes + 1] = '\n';
  if (std::fwrite(record, 1, kRecordBytes, stream_) != kRecordBytes) Fail();
}

bool FilesBinWriter::Commit(const std::vector<std::uint16_t>& line_counts) {
  std::vector<unsigned char> table;
  table.reserve(line_counts.size() * 2);
  for (const std::uint16_t count : line_counts) {
    table.push_back(static_cast<unsigned char>(count & 0xFF));
    table.push_back(static_cast<unsigned char>(count >> 8));
  }
  if (std::fflush(stream_) != 0) Fail();
  if (!table.empty() && (std::fseek(stream_, 0, SEEK_SET) != 0 ||
                         std::fwrite(table.data(), 1, table.size(), stream_) != table.size() ||
                         std::fflush(stream_) != 0)) {
    Fail();
  }
  if (::fsync(::fileno(stream_)) != 0) Fail();
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!closed) Fail();
  if (error_text_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) Fail();
  if (!error_text_.empty()) {
    Abandon();
    return false;
  }
  temp_.clear();
  SyncDirectory(DirectoryOf(target_));
  return true;
}

void FilesBinWriter::Abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void FilesBinWriter::Fail() {
  if (error_text_.empty()) error_text_ = std::strerror(errno != 0 ? errno : EIO);
}
