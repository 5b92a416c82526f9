// Building blocks the data library's units share: paths under the main
// directory, opening with create-when-missing, and whole-record transfers
// that end the program with the file's own messages on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The fatal messages of one data file, exactly as the BBS prints them.
struct FileMessages {
  std::string_view unable_to_open;
  std::string_view read_seek;    // the seek before a read failed
  std::string_view read_short;   // the read delivered less than the record
  std::string_view write_error;  // the seek before a write, or the write, failed
};

// "<orvtel_dir>\<name>" and "<orvtel_dir>\MWORK\<name>".
std::string MainDirPath(std::string_view name);
std::string WorkPath(std::string_view name);

// Opens `path` for update, deny-none; creates it empty when it does not
// exist; ends the program with the file's "Unable to open" message when it
// can be neither opened nor created (an existing file is never emptied).
std::FILE* OpenOrCreate(const std::string& path, const FileMessages& messages);

// Byte offset of record n (from 1) of `record_bytes`-byte records.
constexpr std::int64_t RecordOffset(std::int64_t n, std::int64_t record_bytes) {
  return (n - 1) * record_bytes;
}

// Whole records in the stream (trailing partial record ignored); leaves the
// stream at its end.
int CountRecords(std::FILE* stream, std::int64_t record_bytes);

// Seek to `offset` and move one block of `size_bytes` through the locked,
// retried transfers of the shared-file layer; any failure is fatal.
void ReadAt(std::FILE* stream, std::int64_t offset, void* data, std::size_t size_bytes,
            const FileMessages& messages);
void WriteAt(std::FILE* stream, std::int64_t offset, const void* data,
             std::size_t size_bytes, const FileMessages& messages);

// The user-file part of InitializeOrvLib, run once MCONF.DAT and FAREA.DAT
// are counted: supplemental record size, USERS.DAT, the name indexes,
// USERS.SUP. An allocation failure throws std::bad_alloc to the caller.
void StartUserFiles();
