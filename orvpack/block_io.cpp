/*
 * Moves file data in large blocks for reading, appending and rewriting in place. BlockReader
 * serves requests out of a window owned by the caller and refills it on a miss; RecordReader steps
 * through it record by record. BlockWriter collects bytes in a buffer, hands full aligned blocks
 * to its worker thread and lets long source ranges bypass the buffer, so whatever comes earlier in
 * the file is settled before a later part is written. Its failures stay in failed_, and it needs a
 * closing Flush, since the destructor writes nothing that is still pending.
 */
#include "block_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "background_worker.h"
#include "dos/shared_stream.h"

namespace {

// Direct writes start on and cover whole 4 KiB blocks of the file (the
// buffers are page-aligned).
constexpr std::int64_t kDirectAlignment = 4096;

// Upper limit of a refill after a jump, unless the caller wants more at once, so that scattered
// reads do not fetch a whole block each time.
constexpr std::size_t kJumpReadBytes = 64 * 1024;
// Written data are handed to the disk every few MiB, so that the fsync at
// the end of a conference finds little left to write.
constexpr std::int64_t kWritebackBytes = 8 << 20;

// The first kInKernelCopyBytes of a run of ranges go through the reader's
// window, the rest is gathered and copied in pieces of up to kCopyPieceBytes.
constexpr std::int64_t kCopyPieceBytes = 8 << 20;
constexpr std::int64_t kInKernelCopyBytes = 256 * 1024;
// Locks take 32-bit offsets and lengths; a range ending beyond 4 GiB is refused by CopyRange and
// WriteBlock instead of being cut to the wrong bytes.
constexpr std::int64_t kLockableEnd = std::int64_t{1} << 32;

bool SeekTo(std::FILE* stream, std::int64_t offset) {
  return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// The buffer's current size sets the size of a piece, so it must not be empty; its former contents
// are lost.
bool CopyThroughBuffer(dos::SharedReader& source, std::int64_t from, std::FILE* target,
                       std::int64_t to, std::int64_t size_bytes, TransferBuffer& buffer) {
  while (size_bytes > 0) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(size_bytes, buffer.size()));
    if (source.ReadAt(from, buffer.data(), n) != dos::ReadStatus::kOk) return false;
    if (!SeekTo(target, to) || dos::fswrite(buffer.data(), 1, n, target) != n) return false;
    from += static_cast<std::int64_t>(n);
    to += static_cast<std::int64_t>(n);
    size_bytes -= static_cast<std::int64_t>(n);
  }
  return true;
}

// Copies `size_bytes` of `source` at `from` to `target` at `to` inside the
// kernel, where the file system can, else through the buffer; the caller
// holds both ranges locked.
bool CopyHeldRange(dos::SharedReader& source, std::int64_t from, std::FILE* target,
                   std::int64_t to, std::int64_t size_bytes, TransferBuffer& buffer) {
  // The kernel advances these two itself and leaves the descriptors' own file positions alone.
  loff_t in = from;
  loff_t out = to;
  std::int64_t left = size_bytes;
  while (left > 0) {
    const ssize_t copied = ::copy_file_range(source.fd(), &in, fileno(target), &out,
                                             static_cast<std::size_t>(left), 0);
    if (copied > 0) {
      left -= copied;
      continue;
    }
    // Falls back only when the first call was refused and nothing has moved yet. A return of 0
    // means the source ended early, which is a failure and no reason to try the buffer.
    const bool unsupported = copied < 0 && left == size_bytes &&
                             (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                              errno == EOPNOTSUPP);
    return unsupported && CopyThroughBuffer(source, from, target, to, size_bytes, buffer);
  }
  return true;
}

// Copies `size_bytes` of `source` at `from` to `target` at `to`, both
// ranges locked while the bytes move.
bool CopyRange(dos::SharedReader& source, std::int64_t from, std::FILE* target, std::int64_t to,
               std::int64_t size_bytes, TransferBuffer& buffer) {
  if (from + size_bytes > kLockableEnd || to + size_bytes > kLockableEnd) return false;
  if (!source.Hold(from, size_bytes)) return false;
  const dos::FsRangeLock target_lock(target, static_cast<std::uint32_t>(to),
                                     static_cast<std::uint32_t>(size_bytes));
  const bool copied_all =
      target_lock.locked() && CopyHeldRange(source, from, target, to, size_bytes, buffer);
  // Hold succeeded above, so the source range is released whether or not the target could be
  // locked and the bytes copied.
  source.Release();
  return copied_all;
}

// A second descriptor of the stream's file that writes past the page
// cache, or -1 where the file system does not allow it.
int OpenDirect(std::FILE* stream) {
  // Opening through /proc gives a separate open file, so O_DIRECT does not change how the stream
  // itself writes.
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fileno(stream));
  return ::open(path, O_WRONLY | O_DIRECT | O_CLOEXEC);
}

// pwrite neither uses nor moves the file position the stream works with. Short writes go on where
// they stopped.
bool WriteAllAt(int fd, const unsigned char* data, std::size_t size_bytes, std::int64_t offset) {
  while (size_bytes > 0) {
    const ssize_t written = ::pwrite(fd, data, size_bytes, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    offset += written;
    size_bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

BlockReader::BlockReader(dos::SharedReader& file, std::size_t block_bytes, TransferBuffer& window)
    : file_(file), window_(window), block_bytes_(block_bytes) {}

bool BlockReader::Fill(std::int64_t offset, std::size_t wanted_bytes) {
  const std::int64_t window_end = window_offset_ + static_cast<std::int64_t>(window_bytes_);
  // With 1 MiB blocks and a window ending at 1,048,576, offset 1,050,000 still counts as
  // sequential and reads a full block; 3,000,000, or an offset before the window, reads 64 KiB.
  const bool sequential =
      offset >= window_end && offset - window_end < static_cast<std::int64_t>(block_bytes_);
  const std::size_t read_bytes =
      std::max(wanted_bytes, sequential ? block_bytes_ : std::min(block_bytes_, kJumpReadBytes));
  if (window_.size() < read_bytes) window_.resize(read_bytes);
  window_offset_ = offset;
  const dos::SharedReader::Read read = file_.ReadSomeAt(offset, window_.data(), read_bytes);
  // After a failed read the window is empty, so stale bytes cannot be served for the new offset.
  window_bytes_ = read.status == dos::ReadStatus::kOk ? read.bytes : 0;
  return window_bytes_ >= wanted_bytes;
}

bool BlockReader::ReadAt(std::int64_t offset, void* data, std::size_t size_bytes) {
  if (offset < 0) return false;
  auto* out = static_cast<unsigned char*>(data);
  while (size_bytes > 0) {
    const std::int64_t window_end = window_offset_ + static_cast<std::int64_t>(window_bytes_);
    if (offset < window_offset_ || offset >= window_end) {
      // A short refill is still used: its bytes are copied out, and only a refill that brings
      // nothing ends the read. On false, part of `data` may therefore already be filled.
      if (!Fill(offset, std::min(size_bytes, block_bytes_)) && window_bytes_ == 0) return false;
      continue;
    }
    const std::size_t from = static_cast<std::size_t>(offset - window_offset_);
    const std::size_t n = std::min(size_bytes, window_bytes_ - from);
    std::memcpy(out, window_.data() + from, n);
    out += n;
    offset += static_cast<std::int64_t>(n);
    size_bytes -= n;
  }
  return true;
}

// The block is rounded down to whole records, so that sequential refills end on a record boundary:
// 1000 bytes with 128-byte records become 896, seven records. A block must hold at least one
// record.
RecordReader::RecordReader(dos::SharedReader& file, std::size_t record_bytes,
                           std::size_t block_bytes, TransferBuffer& window)
    : reader_(file, block_bytes - block_bytes % record_bytes, window),
      record_bytes_(record_bytes) {}

bool RecordReader::Next(void* record) {
  if (!reader_.ReadAt(offset_, record, record_bytes_)) return false;
  offset_ += static_cast<std::int64_t>(record_bytes_);
  return true;
}

// Both buffers get the same size because they trade places with each block written behind.
BlockWriter::BlockWriter(std::FILE* stream, std::size_t block_bytes, TransferBuffer& buffer,
                         TransferBuffer& spare)
    : stream_(stream), buffer_(buffer), spare_(spare) {
  buffer_.resize(block_bytes);
  spare_.resize(block_bytes);
}

// The worker must end before the descriptor is closed, as its job may still be writing to it.
BlockWriter::~BlockWriter() {
  behind_.reset();  // the last block written behind is done
  if (direct_fd_ >= 0) ::close(direct_fd_);
}

bool BlockWriter::Append(const void* data, std::size_t size_bytes) {
  // A gathered range comes before the new bytes in the file, so it is copied first.
  if (!CopyGathered()) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  while (size_bytes > 0 && !failed_) {
    const std::size_t n = std::min(size_bytes, buffer_.size() - buffered_bytes_);
    std::memcpy(buffer_.data() + buffered_bytes_, in, n);
    buffered_bytes_ += n;
    position_ += static_cast<std::int64_t>(n);
    in += n;
    size_bytes -= n;
    if (buffered_bytes_ == buffer_.size()) WriteBuffered();
  }
  return !failed_;
}

bool BlockWriter::AppendFrom(BlockReader& source, std::int64_t offset, std::int64_t size_bytes) {
  const bool continues = &source == run_source_ && offset == run_end_;
  if (!continues) {
    if (!CopyGathered()) return false;
    run_source_ = &source;
    run_bytes_ = 0;
  }
  // The count includes the present range. With consecutive ranges of 100,000 bytes the first two
  // are read through the window; the third brings the run to 300,000, past 262,144, and is
  // gathered.
  run_end_ = offset + size_bytes;
  run_bytes_ += size_bytes;
  // The start of a run is read while its bytes are in the reader's window.
  if (run_bytes_ < kInKernelCopyBytes) return AppendRead(source, offset, size_bytes);
  // Also reached in the middle of a run, after a piece was copied or Append came between; the next
  // piece then starts at this range.
  if (gathered_bytes_ == 0) gathered_offset_ = offset;
  gathered_source_ = &source;
  gathered_bytes_ += size_bytes;
  position_ += size_bytes;
  if (gathered_bytes_ >= kCopyPieceBytes) CopyGathered();
  return !failed_;
}

bool BlockWriter::AppendRead(BlockReader& source, std::int64_t offset, std::int64_t size_bytes) {
  while (size_bytes > 0 && !failed_) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(size_bytes, buffer_.size() - buffered_bytes_));
    if (!source.ReadAt(offset, buffer_.data() + buffered_bytes_, n)) {
      failed_ = true;
      break;
    }
    buffered_bytes_ += n;
    position_ += static_cast<std::int64_t>(n);
    offset += static_cast<std::int64_t>(n);
    size_bytes -= static_cast<std::int64_t>(n);
    if (buffered_bytes_ == buffer_.size()) WriteBuffered();
  }
  return !failed_;
}

// CopyGathered writes the buffered bytes ahead of its range. The final wait matters when the data
// ended on a full block that is still with the worker.
bool BlockWriter::Flush() { return CopyGathered() && WriteBuffered() && FinishWriteBehind(); }

bool BlockWriter::WriteBuffered() {
  if (failed_) return false;
  if (buffered_bytes_ > 0) {
    // position_ already counts buffered and gathered bytes: at 5,000,000 with 300,000 gathered and
    // 200,000 buffered, the buffer belongs at 4,500,000.
    const std::int64_t start =
        position_ - gathered_bytes_ - static_cast<std::int64_t>(buffered_bytes_);
    // A full block at an unaligned start, say 300,000 (992 past a multiple of 4096), goes through
    // the stream instead, as does a partly filled buffer.
    if (buffered_bytes_ == buffer_.size() && start % kDirectAlignment == 0 &&
        buffered_bytes_ % kDirectAlignment == 0) {
      return WriteBehind(start);
    }
    failed_ = !FinishWriteBehind() || !SeekTo(stream_, start) ||
              dos::fswrite(buffer_.data(), 1, buffered_bytes_, stream_) != buffered_bytes_;
    buffered_bytes_ = 0;
    if (!failed_) StartWriteBack();
  }
  return !failed_;
}

// The full buffer becomes the block written behind; the caller goes on
// filling the spare one.
bool BlockWriter::WriteBehind(std::int64_t start) {
  // Tried once, before the worker exists, so the worker can read direct_fd_ without a lock.
  if (!direct_tried_) {
    direct_tried_ = true;
    direct_fd_ = OpenDirect(stream_);
  }
  // The spare buffer belongs to the worker until its block is done; swapping earlier would let the
  // caller overwrite bytes still being written.
  if (!FinishWriteBehind()) return false;
  StartWriteBack();  // where the blocks went through the page cache
  if (!behind_) behind_ = std::make_unique<BackgroundWorker>();
  // This swaps the vectors' storage, so the full block is now in spare_, and its address holds
  // until the next swap.
  std::swap(buffer_, spare_);
  const unsigned char* data = spare_.data();
  const std::size_t size_bytes = buffered_bytes_;
  buffered_bytes_ = 0;
  behind_->Run([this, data, size_bytes, start] {
    if (!WriteBlock(data, size_bytes, start)) behind_failed_ = true;
  });
  return true;
}

// On the writer's thread: one block, locked in the file while it is written.
bool BlockWriter::WriteBlock(const unsigned char* data, std::size_t size_bytes,
                             std::int64_t offset) {
  if (offset + static_cast<std::int64_t>(size_bytes) > kLockableEnd) return false;
  // The lock lasts until the function returns, so it covers the retry through the page cache too,
  // which writes the whole block again from its start.
  const dos::FsRangeLock lock(stream_, static_cast<std::uint32_t>(offset),
                              static_cast<std::uint32_t>(size_bytes));
  if (!lock.locked()) return false;
  if (direct_fd_ >= 0 && WriteAllAt(direct_fd_, data, size_bytes, offset)) return true;
  // No direct writes here after all (EINVAL): through the page cache.
  return (direct_fd_ < 0 || errno == EINVAL) &&
         WriteAllAt(fileno(stream_), data, size_bytes, offset);
}

// behind_failed_ is read only after Wait, when no job can be setting it; from there the failure
// moves into failed_ for good.
bool BlockWriter::FinishWriteBehind() {
  if (behind_) {
    behind_->Wait();
    if (behind_failed_) failed_ = true;
    behind_failed_ = false;
  }
  return !failed_;
}

bool BlockWriter::CopyGathered() {
  // WriteBuffered must come first: it puts the earlier bytes in place and frees buffer_, which
  // CopyRange may use as its scratch memory.
  if (gathered_bytes_ == 0 || !WriteBuffered() || !FinishWriteBehind()) return !failed_;
  failed_ = !CopyRange(gathered_source_->file(), gathered_offset_, stream_,
                       position_ - gathered_bytes_, gathered_bytes_, buffer_);
  gathered_source_ = nullptr;
  // Cleared before StartWriteBack, which would otherwise leave out the range just copied.
  gathered_bytes_ = 0;
  if (!failed_) StartWriteBack();
  return !failed_;
}

// Only starts the transfer to disk and does not wait for it. With 1 MiB blocks written behind, the
// first call that acts comes when the ninth block is handed over, with 8 MiB written.
void BlockWriter::StartWriteBack() {
  const std::int64_t written =
      position_ - gathered_bytes_ - static_cast<std::int64_t>(buffered_bytes_);
  if (written - written_back_ < kWritebackBytes) return;
  ::sync_file_range(fileno(stream_), written_back_, written - written_back_,
                    SYNC_FILE_RANGE_WRITE);
  written_back_ = written;
}

// A block holds whole records, at least one: 1024 bytes with 100-byte records give ten, and 64
// bytes still give one.
RecordRewriter::RecordRewriter(std::FILE* stream, std::size_t record_bytes,
                               std::int64_t records, std::size_t block_bytes,
                               TransferBuffer& block)
    : stream_(stream),
      record_bytes_(record_bytes),
      records_left_(records),
      block_(block),
      block_records_(std::max<std::size_t>(1, block_bytes / record_bytes)) {
  block_.resize(block_records_ * record_bytes_);
}

// Writes the whole block back, changed or not, and moves past it. Called midway through a block,
// it gives up the records not yet visited there, and Next goes on with the following block.
bool RecordRewriter::Flush() {
  if (failed_ || records_in_block_ == 0) return !failed_;
  const std::size_t bytes = records_in_block_ * record_bytes_;
  failed_ =
      !SeekTo(stream_, block_offset_) || dos::fswrite(block_.data(), 1, bytes, stream_) != bytes;
  block_offset_ += static_cast<std::int64_t>(bytes);
  records_in_block_ = next_in_block_ = 0;
  return !failed_;
}

// The returned pointer leads into the block, so changes must be made before the call that replaces
// it. Running on to nullptr writes the last block back; a caller that stops earlier needs Flush.
// failed() tells an error from the end.
void* RecordRewriter::Next() {
  if (next_in_block_ == records_in_block_) {
    if (!Flush() || records_left_ == 0) return nullptr;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::int64_t>(records_left_, block_records_));
    const std::size_t bytes = count * record_bytes_;
    if (!SeekTo(stream_, block_offset_) || dos::fsread(block_.data(), 1, bytes, stream_) != bytes) {
      failed_ = true;
      return nullptr;
    }
    records_in_block_ = count;
    records_left_ -= static_cast<std::int64_t>(count);
  }
  return block_.data() + record_bytes_ * next_in_block_++;
}
