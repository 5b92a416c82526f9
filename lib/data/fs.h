// The shared-file layer: the standard stream functions, one for one, with the
// DOS sharing mode on open and a byte-range lock around every transfer, so
// that BBS nodes using the same files never see a half-written record.
//
// Opens and locks that another process refuses are retried: dos::kRetryAttempts
// (60) attempts, dos::RetryDelayMs() (ORVBBS_RETRY_MS, default 1000 ms) apart.
// Only "access denied" is retried; every other failure is reported at once.
//
// Each transfer locks exactly its own bytes, starting at the stream's logical
// position (as ftell reports it), and releases the lock before it returns;
// the whole-file operations lock offset 0 over the file's current length. A
// transfer of zero bytes takes no lock. When the lock cannot be had, the call
// returns its failure value without transferring anything and leaves the
// stream position unchanged. Stream data are coherent with other processes'
// locked transfers: buffered input is dropped before each transfer and
// output reaches the file before the lock is released.
//
// A record that must stay locked from read to write (read, modify, save) is
// held with fslock / fsunlock (or FsRangeLock); the transfers inside such a
// held range use the held lock and leave it in place.
//
// The wrappers print nothing; they set errno where the standard calls do and
// EACCES when a lock or an open stays refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// 1: the host always has file sharing and locking.
int IsShare();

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

// fgetc / fputc / fgets / fputs under a lock of the whole file. Failure
// values when the lock cannot be had: -1 (EOF), -1, nullptr, -1.
int fsgetc(std::FILE* stream);
int fsputc(int c, std::FILE* stream);
char* fsgets(char* buffer, int size, std::FILE* stream);
int fsputs(const char* text, std::FILE* stream);

// fprintf, without a lock.
int fsprintf(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reads a NUL-terminated text under a whole-file lock: bytes up to and
// including the first NUL, at most `n` characters, or up to the end of the
// stream. `buffer` holds n + 1 bytes and always ends NUL-terminated; it holds
// the empty text when the lock cannot be had. Returns `buffer`.
char* fsgetstring(char* buffer, int n, std::FILE* stream);

// `dir`, a backslash unless `dir` already ends with one, and `name`. An empty
// `dir` gives "\name", a path from the root.
std::string MakePathName(std::string_view dir, std::string_view name);

// Holds a byte range of `stream` locked across several calls, with the same
// retry policy as the transfers. fsread / fswrite (and the other wrappers)
// inside a held range leave the lock in place. Returns false when the range
// stays held by another process (or lies past the DOS 32-bit range). Release
// with fsunlock before closing the stream. A length of 0 holds nothing.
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
