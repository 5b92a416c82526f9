// DOS text files on the host.
//
// On disk a DOS text line ends in CR LF. Reading drops every CR byte and ends
// at the first Ctrl-Z (or the physical end of the file); writing turns every
// LF into CR LF. Both classes take host paths (see ResolvePath in dos.h) and
// keep one fixed buffer, whatever the size of the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "dos/file_replacement.h"

namespace dos {

inline constexpr unsigned char kCtrlZ = 0x1A;

// Reads a DOS text file byte by byte or line by line.
class TextReader {
 public:
  TextReader();
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens a host path for reading; false when it cannot be opened (errno set).
  bool Open(const std::string& host_path);
  // The next byte of the text, or -1 at its end: a Ctrl-Z, the physical end
  // of the file, or a read error (then Failed() is true).
  int Get();
  // Reads one line as fgets does: `line` receives the bytes up to and
  // including the next LF, but at most `max_chars` of them, so a longer line
  // arrives in pieces. False at the end of the text with nothing read.
  bool ReadLine(std::string& line, std::size_t max_chars);
  // True when a read error ended the text early.
  bool Failed() const { return failed_; }
  void Close();

 private:
  bool Refill();
  void EndAtCtrlZ();

  int fd_ = -1;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t pos_ = 0;   // next unread byte in buffer_
  std::size_t end_ = 0;   // bytes valid in buffer_
  bool ended_ = false;    // Ctrl-Z, end of file or error reached
  bool failed_ = false;   // a read error occurred
};

// Writes a new version of a DOS text file completely or not at all: a
// FileReplacement (see file_replacement.h) with text output, where an LF is
// written as CR LF. WriteBytes writes bytes exactly as given.
class TextWriter : public FileReplacement {
 public:
  void Put(unsigned char c);
  void Write(std::string_view text);
};

}  // namespace dos
