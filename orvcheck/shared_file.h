// A data file opened beside BBS nodes that may be on line, as a source of
// bytes for the checks. The checker never waits long for a node: opens and
// reads go through dos::SharedReader with its brief policy (three attempts,
// ORVBBS_RETRY_MS apart; an interruption ends the wait at once), then the
// file counts as in use.
#pragma once

#include <string>

#include "byte_source.h"
#include "dos/shared_reader.h"

enum class OpenOutcome { kOpened, kMissing, kInUse, kUnreadable };

class SharedFile final : public ByteSource {
 public:
  // Opens `dos_path` for reading with the DOS sharing mode `share`
  // (dos::kDenyNone to read beside the nodes, dos::kDenyWrite to keep them
  // from changing the file while it is repaired).
  OpenOutcome Open(const std::string& dos_path, int share);
  void Close() { reader_.Close(); }
  bool is_open() const { return reader_.is_open(); }

  std::int64_t size_bytes() const override { return reader_.size_bytes(); }
  ReadOutcome Read(std::int64_t offset, std::size_t length, char* out) override;

 private:
  dos::SharedReader reader_;
};
