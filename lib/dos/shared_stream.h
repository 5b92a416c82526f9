// The shared-file layer for files that are written: stdio streams opened
// with a DOS sharing mode and a byte-range lock around every transfer, so
// that BBS nodes using the same files never see a half-written record. A file
// that is only read goes through dos::SharedReader (dos/shared_reader.h).
//
// Opens and locks that another process refuses are retried as every program
// waits for a node (dos::kWaitForNodes in dos/retry.h): dos::kRetryAttempts
// (60) attempts, dos::RetryDelayMs() (ORVBBS_RETRY_MS, default 1000 ms) apart.
// Only "access denied" is retried; every other failure is reported at once.
//
// Each transfer locks exactly its own bytes, starting at the stream's logical
// position (as ftell reports it), and releases the lock before it returns.
// A transfer of zero bytes takes no lock. When the lock cannot be had, the
// call returns its failure value without transferring anything and leaves
// the stream position unchanged. Stream data are coherent with other
// processes' locked transfers: buffered input is dropped before each
// transfer and output reaches the file before the lock is released.
//
// A record that must stay locked from read to write (read, modify, save) is
// held with fslock / fsunlock (or FsRangeLock); the transfers inside such a
// held range use the held lock and leave it in place.
//
// The functions print nothing; they set errno where the standard calls do and
// EACCES when a lock or an open stays refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace dos {

// Opens `path` (a DOS or host path, see dos/dos.h) with the stdio `mode`
// ("rb", "wb", "r+b", "w+b", ...) and the DOS sharing mode `shflag`
// (dos::kDenyWrite 0x20, dos::kDenyNone 0x40, ...). A sharing conflict or a
// permission failure is retried; a missing file or any other failure returns
// nullptr at once (errno ENOENT, ...). After the last refused attempt errno
// is EACCES.
std::FILE* fsopen(const char* path, const char* mode, int shflag);

// fread / fwrite under a lock of size * count bytes at the current position.
// A write is flushed to the file before the lock is released; a failed flush
// counts as a failed write (0). The range must lie within the DOS 32-bit
// range, else 0 (nothing is transferred).
std::size_t fsread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream);
std::size_t fswrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* stream);

// Holds a byte range of `stream` locked across several calls, with the same
// retry policy as the transfers. fsread / fswrite inside a held range leave
// the lock in place. Returns false when the range stays held by another
// process (or lies past the DOS 32-bit range). Release with fsunlock before
// closing the stream. A length of 0 holds nothing.
bool fslock(std::FILE* stream, std::uint32_t offset, std::uint32_t length);
void fsunlock(std::FILE* stream, std::uint32_t offset, std::uint32_t length);

// fslock for the lifetime of the object; fsunlock on destruction.
//   FsRangeLock record(file, offset, sizeof(rec));
//   if (!record.locked()) ... fail ...
//   fseek, fsread, modify, fseek, fswrite
class FsRangeLock {
 public:
  FsRangeLock(std::FILE* stream, std::uint32_t offset, std::uint32_t length);
  ~FsRangeLock();
  FsRangeLock(const FsRangeLock&) = delete;
  FsRangeLock& operator=(const FsRangeLock&) = delete;

  bool locked() const { return locked_; }

 private:
  std::FILE* stream_ = nullptr;
  std::uint32_t offset_ = 0;
  std::uint32_t length_ = 0;
  bool locked_ = false;
};

}  // namespace dos
