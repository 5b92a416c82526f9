// Large-block transfers of the conference files. The packer holds them
// deny-write, so it may move many records per locked call: reads fill a
// window of up to 1 MiB through dos::SharedReader, writes leave in blocks of
// 1 MiB through the shared-file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "dos/shared_reader.h"

class BackgroundWorker;

// Memory on page boundaries, as writes that bypass the page cache need it.
template <typename T>
struct PageAlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{4096};

  PageAlignedAllocator() = default;
  template <typename U>
  PageAlignedAllocator(const PageAlignedAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t n) { ::operator delete(p, n * sizeof(T), kAlignment); }
  template <typename U>
  bool operator==(const PageAlignedAllocator<U>&) const {
    return true;
  }
};

// The memory a transfer works in, owned by the caller: a run keeps its
// buffers from one conference to the next, so that each conference works
// in pages already mapped instead of fresh ones that must be zeroed first.
using TransferBuffer = std::vector<unsigned char, PageAlignedAllocator<unsigned char>>;

// Reads a file at any offset through a window that is refilled with large
// sequential blocks; a jump far from the window reads a small block instead.
class BlockReader {
 public:
  BlockReader(dos::SharedReader& file, std::size_t block_bytes, TransferBuffer& window);

  // Copies `size_bytes` from `offset`; false when the file ends first or a
  // read fails.
  bool ReadAt(std::int64_t offset, void* data, std::size_t size_bytes);
  dos::SharedReader& file() const { return file_; }

 private:
  bool Fill(std::int64_t offset, std::size_t wanted_bytes);

  dos::SharedReader& file_;
  TransferBuffer& window_;
  std::size_t block_bytes_;
  std::int64_t window_offset_ = 0;
  std::size_t window_bytes_ = 0;
};

// Reads fixed-size records one after another from offset 0.
class RecordReader {
 public:
  RecordReader(dos::SharedReader& file, std::size_t record_bytes, std::size_t block_bytes,
               TransferBuffer& window);
  bool Next(void* record);  // false at the end of the file or on a read error

 private:
  BlockReader reader_;
  std::size_t record_bytes_;
  std::int64_t offset_ = 0;
};

// Appends to a file from offset 0 in large blocks. A failed write (a full
// disk, a lock that cannot be had) makes every later call fail.
//
// Full blocks are written behind: while the caller fills one buffer, a
// thread of the writer's own sends the other one straight to the disk
// (O_DIRECT: no copy into the page cache, which the fsync at the end would
// have to write out anyway), under a lock of exactly its bytes. Where the
// file system takes no direct writes, blocks go through the page cache.
class BlockWriter {
 public:
  BlockWriter(std::FILE* stream, std::size_t block_bytes, TransferBuffer& buffer,
              TransferBuffer& spare);
  ~BlockWriter();  // waits for the block written behind
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  bool Append(const void* data, std::size_t size_bytes);
  // Appends `size_bytes` of the source file from `offset`. Ranges that
  // continue one another form a run: its start goes through the reader's
  // window and the buffer, the rest of a long run is gathered and copied in
  // pieces inside the kernel (through the buffer where the file system
  // cannot), each piece under a lock of exactly its bytes in both files.
  bool AppendFrom(BlockReader& source, std::int64_t offset, std::int64_t size_bytes);
  // The buffered bytes, the gathered range and the block written behind
  // reach the file.
  bool Flush();
  bool failed() const { return failed_; }
  std::int64_t position() const { return position_; }  // bytes appended so far

 private:
  bool AppendRead(BlockReader& source, std::int64_t offset, std::int64_t size_bytes);
  bool WriteBuffered();
  bool WriteBehind(std::int64_t start);
  bool WriteBlock(const unsigned char* data, std::size_t size_bytes, std::int64_t offset);
  bool FinishWriteBehind();
  bool CopyGathered();
  void StartWriteBack();

  std::FILE* stream_;
  TransferBuffer& buffer_;  // being filled
  TransferBuffer& spare_;   // being written behind, or free
  // The file is written (or being written behind) up to position_ -
  // gathered_bytes_ - buffered_bytes_; the buffered bytes follow, then the
  // gathered range.
  std::size_t buffered_bytes_ = 0;
  int direct_fd_ = -1;          // the file opened for direct writes, or -1
  bool direct_tried_ = false;
  std::unique_ptr<BackgroundWorker> behind_;  // made with the first block it writes
  bool behind_failed_ = false;  // set by the worker, read after it finished
  BlockReader* run_source_ = nullptr;  // the run the last range belongs to
  std::int64_t run_end_ = 0;
  std::int64_t run_bytes_ = 0;
  BlockReader* gathered_source_ = nullptr;
  std::int64_t gathered_offset_ = 0;
  std::int64_t gathered_bytes_ = 0;
  std::int64_t position_ = 0;
  std::int64_t written_back_ = 0;  // bytes already handed to the disk
  bool failed_ = false;
};

// Rewrites fixed-size records in place, block by block: Next() gives the
// next record to change, and the block goes back to the file when the next
// block is read or on Flush().
class RecordRewriter {
 public:
  RecordRewriter(std::FILE* stream, std::size_t record_bytes, std::int64_t records,
                 std::size_t block_bytes, TransferBuffer& block);
  void* Next();  // nullptr at the end or on a read or write error
  bool Flush();
  bool failed() const { return failed_; }

 private:
  std::FILE* stream_;
  std::size_t record_bytes_;
  std::int64_t records_left_;
  TransferBuffer& block_;
  std::size_t block_records_;
  std::size_t records_in_block_ = 0;
  std::size_t next_in_block_ = 0;
  std::int64_t block_offset_ = 0;
  bool failed_ = false;
};
