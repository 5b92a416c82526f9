// DOS text files on the host, and files that are replaced whole.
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

// Writes a new version of a file completely or not at all. The bytes go to a
// temporary file beside the target; Commit flushes it, syncs it to the disk
// and renames it over the target. Until Commit succeeds the target keeps its
// old content (or stays absent). A writer dropped without a successful Commit
// removes its temporary file. Every write is checked; the first failure is
// kept and makes Commit fail.
class TextWriter {
 public:
  TextWriter();
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Starts a new version of `host_path`. An existing target lends the new
  // file its permission bits (and, where allowed, its owner). False when the
  // temporary file cannot be created.
  bool Create(const std::string& host_path);
  // Text output: an LF is written as CR LF.
  void Put(unsigned char c);
  void Write(std::string_view text);
  // Bytes written exactly as given (binary records replaced the same way).
  void WriteBytes(const void* data, std::size_t size_bytes);
  // Writes out and closes the new version without syncing it, for callers
  // that replace many files: after SyncFileSystem has covered every prepared
  // file in one pass, Commit only renames. False when a write failed.
  bool Prepare();
  // Puts the new version in place (syncing it first unless prepared). With
  // `backup_host_path`, the previous
  // target is kept under that name (an older file of that name is deleted).
  // False, with the target and its previous version where they were and the
  // temporary file removed, when a write, the sync or a rename failed.
  bool Commit(const std::string& backup_host_path = {});
  // Removes the temporary file; the target stays as it is.
  void Abandon();
  // What made Create or Commit fail, for messages ("No space left on device").
  const std::string& ErrorText() const { return error_text_; }

 private:
  void Flush();
  void Fail(int error_number);

  bool prepared_ = false;  // written out and closed; the caller syncs
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;  // while a new version is open
  std::size_t used_ = 0;  // bytes waiting in buffer_
  bool failed_ = false;
  std::string error_text_;
};

// Makes everything written to the file system that holds `host_path`
// durable (syncfs): one pass for many prepared files. False when it fails.
bool SyncFileSystem(const std::string& host_path);

}  // namespace dos
