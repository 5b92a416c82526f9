// Files of the converters: every read and write is checked, a new file is
// flushed and synced before it takes an old file's name, and a partial new
// file can be removed again. Paths are host paths (dos::ResolveEntry finds
// the DOS names in a directory whatever their letter case).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_replacement.h"
#include "dos/shared_reader.h"

namespace convert {

// The text of the last system error, for messages ("No space left on device").
std::string SystemErrorText();

// A file read from start to end or at chosen offsets, through a window of
// its bytes. The file is held deny-write while it is open, so that nothing
// changes it under the conversion, and read through dos::SharedReader; a
// node's refusal is waited for as every program waits. A seek that lands inside the window reads nothing from the
// file, and one that leaves it reads the next window from half a window
// before the offset, so that texts stored near each other are read from the
// file about once whichever way the headers walk them. The file belongs to
// one thread.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when the file cannot be opened (errno tells why).
  bool Open(const std::string& host_path);
  bool IsOpen() const { return file_.is_open(); }
  // Length in bytes at the time of opening.
  std::int64_t Length() const { return file_.size_bytes(); }
  bool Seek(std::int64_t offset);
  // Reads exactly `size_bytes`; false on a short read or a read error.
  bool Read(void* data, std::size_t size_bytes);
  // Reads up to `size_bytes` and returns how many arrived; a read error sets
  // Failed().
  std::size_t ReadSome(void* data, std::size_t size_bytes);
  // The next byte, or -1 at the end of the file or on an error.
  int Get() {
    if (cursor_ < window_.size()) return static_cast<unsigned char>(window_[cursor_++]);
    return GetAfterWindow();
  }
  bool Failed() const { return failed_; }
  void Close();

 private:
  int GetAfterWindow();
  // Reads the window holding `offset`; false at the end of the file or on an
  // error (Failed()).
  bool Fill(std::int64_t offset);

  dos::SharedReader file_;
  std::vector<char> window_;       // file bytes from window_start_ on
  std::int64_t window_start_ = 0;
  std::size_t cursor_ = 0;         // next byte within the window
  bool jumped_ = false;            // the last seek left the window
  bool failed_ = false;
};

// A new version of a file, written whole under a temporary name beside it
// (dos::FileReplacement): the journal puts it in place once it is prepared.
class OutputFile : public dos::FileReplacement {
 public:
  // Appends; false once any write has failed.
  bool Write(const void* data, std::size_t size_bytes) {
    WriteBytes(data, size_bytes);
    return !Failed();
  }
  // Writes at an absolute offset, leaving the append position alone.
  bool WriteAt(std::int64_t offset, const void* data, std::size_t size_bytes) {
    WriteBytesAt(offset, data, size_bytes);
    return !Failed();
  }
  bool IsOpen() const { return !TemporaryPath().empty(); }
};

// Length in bytes of a host file, or -1 when it does not exist.
std::int64_t FileLength(const std::string& host_path);


// Removes the temporary files that killed runs left in host directory
// `host_dir` (dos::RemoveStaleTemporaries), once per directory and run: the
// run lock keeps other converters out, so none appear meanwhile, and a
// directory of thousands of conferences or lists is listed once instead of
// once per file.
void RemoveStaleTemporariesIn(const std::string& host_dir);
// The same for the directory of `target_host_path`, before it is replaced.
void RemoveStaleTemporariesBeside(const std::string& target_host_path);


}  // namespace convert
