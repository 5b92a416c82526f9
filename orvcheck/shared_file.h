// A data file opened beside BBS nodes that may be on line. The checker never
// waits long for a node: an open or a record lock that a node refuses is
// tried again only a few times (ORVBBS_RETRY_MS apart; an interruption ends
// the wait at once), then the file counts as in use.
//
// Reads take a read lock over exactly the bytes they read, so that no node
// writes a record while it is being read; a node's own locks are never
// held up for longer than one read.
#pragma once

#include <cstdio>
#include <string>

#include "byte_source.h"

enum class OpenOutcome { kOpened, kMissing, kInUse, kUnreadable };

// Opens and locks are tried this often before a file counts as in use.
inline constexpr int kBriefAttempts = 3;

class SharedFile final : public ByteSource {
 public:
  SharedFile() = default;
  ~SharedFile() override;
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Opens `dos_path` for reading with the DOS sharing mode `share`
  // (dos::kDenyNone to read beside the nodes, dos::kDenyWrite to keep them
  // from changing the file while it is repaired).
  OpenOutcome Open(const std::string& dos_path, int share);
  void Close();
  bool is_open() const { return stream_ != nullptr; }

  std::int64_t size_bytes() const override { return size_bytes_; }
  ReadOutcome Read(std::int64_t offset, std::size_t length, char* out) override;

 private:
  std::FILE* stream_ = nullptr;
  std::int64_t size_bytes_ = 0;
};
