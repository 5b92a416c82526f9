// Reading a data file that BBS nodes share: the one way the programs read
// one. The file is opened with a DOS sharing mode, so that nodes and our
// programs see each other's opens (share-locking.md), and every read takes a
// read lock over exactly its bytes, so that no node writes a record while it
// is being read and no node's lock is held up for longer than one read.
// Opens and locks that another process refuses are retried under the
// caller's RetryPolicy (retry.h).
//
// The sharing mode is the reader's choice: kDenyNone to read beside nodes
// that go on working, kDenyWrite where the bytes read must stay as they are
// until the reader is done with them (a pack, a conversion, a repair).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "dos/retry.h"

namespace dos {

enum class ReadStatus {
  kOk,
  kInUse,   // a lock over the bytes stayed refused (errno EACCES or EINTR)
  kFailed,  // a read error, or the file ended before the bytes asked for
};

class SharedReader {
 public:
  SharedReader() = default;
  ~SharedReader();
  SharedReader(const SharedReader&) = delete;
  SharedReader& operator=(const SharedReader&) = delete;

  // Opens `path` (a DOS or host path, see dos.h) for reading with the DOS
  // sharing mode `share`. Only a refusal by another open's sharing mode is
  // retried. Returns the last attempt: kNone when the file is open;
  // kNotFound; kAccessDenied, `held` when another open's sharing mode still
  // refused it (errno EACCES, or EINTR when interrupted), else at once for a
  // missing permission; kOther, at once, for a directory (errno EISDIR) or
  // anything else that is not a regular file (errno EINVAL). errno tells the
  // rest.
  Attempted Open(std::string_view path, int share, const RetryPolicy& policy);
  void Close();
  bool is_open() const { return stream_ != nullptr; }

  // Length in bytes when the file was opened.
  std::int64_t size_bytes() const { return size_bytes_; }
  // The open descriptor, for transfers inside the kernel under Hold().
  int fd() const;

  // Up to `length` bytes at `offset` into `out`; `bytes` is short only at
  // the end of the file.
  struct Read {
    ReadStatus status = ReadStatus::kOk;
    std::size_t bytes = 0;
  };
  Read ReadSomeAt(std::int64_t offset, void* out, std::size_t length);
  // Exactly `length` bytes at `offset`; kFailed when the file ends first.
  ReadStatus ReadAt(std::int64_t offset, void* out, std::size_t length);

  // Keeps `length` bytes at `offset` locked across several reads or the
  // caller's own transfers on fd(); reads inside the held range leave its
  // lock in place. One range at a time; false when it stays refused.
  bool Hold(std::int64_t offset, std::int64_t length);
  void Release();

 private:
  struct LockSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  bool Lock(LockSpan span);
  bool InsideHeld(LockSpan span) const;
  void UnlockOutsideHeld(LockSpan span);

  std::FILE* stream_ = nullptr;
  std::int64_t size_bytes_ = 0;
  std::string name_;  // the file's name, for the wait messages
  RetryPolicy policy_;
  LockSpan held_;
};

}  // namespace dos
