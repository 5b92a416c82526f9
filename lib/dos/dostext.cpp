/*
 * Translates between CR LF text on disk and LF text in memory. TextReader pulls blocks through
 * Refill into one buffer that Get and ReadLine share, so calls to the two can be mixed. Once
 * ended_ is set no more is read until the next Open. TextWriter only expands line ends; buffer
 * space and error state come from FileReplacement.
 */
#include "dos/dostext.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dos {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;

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

// Runs only when the buffer is used up, since a read overwrites it from the start. End of file and
// an error both set ended_; failed_ tells them apart.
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

// The buffer is emptied too, because bytes after the Ctrl-Z are already in it and would be
// returned next.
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
    // Each search covers only what the previous one left, so plain ends at the nearest special
    // byte. For "AB\rC\n" it goes from 5 to 4 (LF), then to 2 (CR).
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

void TextWriter::Put(unsigned char c) {
  // Reserves for the longest case, CR LF, and advances by the bytes really used. After a write
  // error the byte is dropped.
  char* room = Reserve(2);
  if (room == nullptr) return;
  std::size_t n = 0;
  if (c == kLf) room[n++] = static_cast<char>(kCr);
  room[n++] = static_cast<char>(c);
  Advance(n);
}

void TextWriter::Write(std::string_view text) {
  for (const char c : text) Put(static_cast<unsigned char>(c));
}

}  // namespace dos
