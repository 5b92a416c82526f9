// Where the checks read their bytes from: a data file shared with BBS nodes
// or, for tests and the fuzz target, a block of memory. Reads go through a
// window, so that a file is read in large pieces whatever the size of the
// records asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ReadOutcome {
  kOk,
  kInUse,   // a node held the bytes longer than the checker waits
  kFailed,  // read error, or the file ended early (it shrank)
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Length in bytes when the source was opened.
  virtual std::int64_t size_bytes() const = 0;
  // Exactly `length` bytes at `offset` into `out`.
  virtual ReadOutcome Read(std::int64_t offset, std::size_t length, char* out) = 0;
};

// Bytes held in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int64_t size_bytes() const override { return static_cast<std::int64_t>(bytes_.size()); }
  ReadOutcome Read(std::int64_t offset, std::size_t length, char* out) override;

 private:
  std::string bytes_;
};

// A window over a source: At returns the bytes at an offset, reading the
// source afresh only when they lie outside the bytes already read. Forward
// reading costs one source read per window; a jump back costs one more.
// A reader's window is kept for the next reader of the thread once it ends:
// a fresh megabyte costs a page fault per page before the first read fills it.
class WindowReader {
 public:
  static constexpr std::size_t kDefaultWindowBytes = 1 << 20;

  explicit WindowReader(ByteSource& source, std::size_t window_bytes = kDefaultWindowBytes);
  ~WindowReader();
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;

  // `length` bytes at `offset`, valid until the next call; nullptr when they
  // lie outside the source or cannot be read (outcome() tells which).
  const char* At(std::int64_t offset, std::size_t length);
  ReadOutcome outcome() const { return outcome_; }
  std::int64_t size_bytes() const { return source_.size_bytes(); }

 private:
  ByteSource& source_;
  std::vector<char> window_;
  std::int64_t window_offset_ = 0;
  std::size_t window_length_ = 0;
  ReadOutcome outcome_ = ReadOutcome::kOk;
};
