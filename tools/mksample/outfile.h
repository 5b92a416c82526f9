// A file written front to back through one large buffer, every write checked:
// the sample installation is streamed out, whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class OutFile {
 public:
  // Creates (or truncates) the host file; throws SampleError on failure.
  explicit OutFile(std::string host_path);
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  void Write(const void* data, std::size_t size_bytes);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  template <class Record>
  void Put(const Record& record) {
    Write(&record, sizeof record);
  }
  // Bytes written so far: the offset of the next byte.
  std::int64_t Size() const { return size_bytes_; }
  // Flushes and closes; throws SampleError when the data did not all reach
  // the file.
  void Close();

 private:
  void Flush();

  std::string path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_bytes_ = 0;
  std::int64_t size_bytes_ = 0;
};

// Writes a whole file at once.
void WriteWholeFile(const std::string& host_path, std::string_view bytes);
