/*
 * Reads files through a sliding window of bytes and clears away temporary files that earlier runs
 * left. Seek only moves the cursor or marks a jump; the file is read in Fill, which Get and
 * ReadSome reach when the window is used up. The next byte's file offset is `window_start_` plus
 * `cursor_`, and every change of the window has to keep that sum right.
 */
#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "dos/dos.h"
#include "dos/file_replacement.h"

namespace convert {

namespace {
constexpr std::size_t kStreamBufferBytes = 64 * 1024;
}

std::string SystemErrorText() { return std::strerror(errno); }

// ---- InputFile -----------------------------------------------------------------

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& host_path) {
  Close();
  failed_ = false;
  return file_.Open(host_path, dos::kDenyWrite, dos::kWaitForNodes).error == dos::Error::kNone;
}

bool InputFile::Seek(std::int64_t offset) {
  if (offset < 0) {
    failed_ = true;
    return false;
  }
  const auto window_end = window_start_ + static_cast<std::int64_t>(window_.size());
  // The end of the window counts as inside it: the next read then goes on from there as plain
  // sequential reading, without stepping half a window back.
  if (offset >= window_start_ && offset <= window_end) {
    cursor_ = static_cast<std::size_t>(offset - window_start_);
    return true;
  }
  jumped_ = true;
  window_.clear();
  window_start_ = offset;
  cursor_ = 0;
  return true;
}

bool InputFile::Fill(std::int64_t offset) {
  // A seek past the end of the file succeeds; it is the next read that finds nothing, here.
  if (failed_ || offset >= Length()) return false;
  // After a seek out of the window, the new one reaches half its size back
  // from the offset, so that texts a little before it are read with it.
  std::int64_t start = offset;
  if (jumped_) {
    // A jump to offset 100000 reads from 67232 and puts the cursor at 32768. Near the start of the
    // file the window begins at 0.
    start = std::max<std::int64_t>(0, offset - static_cast<std::int64_t>(kStreamBufferBytes / 2));
    jumped_ = false;
  }
  window_.resize(kStreamBufferBytes);
  const dos::SharedReader::Read read = file_.ReadSomeAt(start, window_.data(), window_.size());
  if (read.status != dos::ReadStatus::kOk) {
    failed_ = true;
    window_.clear();
    return false;
  }
  window_.resize(read.bytes);
  window_start_ = start;
  cursor_ = static_cast<std::size_t>(offset - start);
  return cursor_ < window_.size();
}

int InputFile::GetAfterWindow() {
  if (!Fill(window_start_ + static_cast<std::int64_t>(cursor_))) return -1;
  return static_cast<unsigned char>(window_[cursor_++]);
}

bool InputFile::Read(void* data, std::size_t size_bytes) {
  return ReadSome(data, size_bytes) == size_bytes;
}

std::size_t InputFile::ReadSome(void* data, std::size_t size_bytes) {
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size_bytes) {
    // A read may span windows: with 40 bytes left, a request for 100 copies 40, refills and copies
    // 60.
    if (cursor_ == window_.size() && !Fill(window_start_ + static_cast<std::int64_t>(cursor_))) break;
    const std::size_t piece = std::min(size_bytes - done, window_.size() - cursor_);
    std::memcpy(out + done, window_.data() + cursor_, piece);
    cursor_ += piece;
    done += piece;
  }
  return done;
}

void InputFile::Close() {
  file_.Close();
  window_.clear();
  window_start_ = 0;
  cursor_ = 0;
  jumped_ = false;
}

// ---- whole files -------------------------------------------------------------------

std::int64_t FileLength(const std::string& host_path) {
  // The error code keeps file_size from throwing. The journal takes a result of 0 or more as proof
  // that the file exists, so an empty file must not give -1.
  std::error_code error;
  const auto size = std::filesystem::file_size(host_path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

void RemoveStaleTemporariesIn(const std::string& host_dir) {
  static std::set<std::string> swept;
  const std::string dir = std::filesystem::path(host_dir).lexically_normal().string();
  // The set lasts as long as the process, and insert reports a directory as new just once. The
  // path is normalised first, so that "a/./b" and "a/b" count as one.
  if (swept.insert(dir).second) dos::RemoveStaleTemporaries(dir);
}

void RemoveStaleTemporariesBeside(const std::string& target_host_path) {
  RemoveStaleTemporariesIn(std::filesystem::path(target_host_path).parent_path().string());
}

}  // namespace convert
