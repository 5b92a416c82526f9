// FILES.BIN, written whole or not at all: a table of N 16-bit line counts,
// then the 78-byte line records of every area in order. The file is built as
// a dos::FileReplacement; the count table's room is reserved first and filled
// last, so the BBS never reads a FILES.BIN whose table does not match its
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_replacement.h"

class FilesBinWriter {
 public:
  // Bytes of one line record: the text padded or cut to 76, then CR LF.
  static constexpr std::size_t kRecordBytes = 78;
  static constexpr std::size_t kTextBytes = 76;

  // Starts the new FILES.BIN at `target_host_path` and reserves the room of
  // `area_count` counters. False when it cannot be created.
  bool Create(const std::string& target_host_path, std::size_t area_count);
  // Appends one line record made from `text` (without its line end).
  void WriteRecord(std::string_view text);
  // Fills the count table, syncs the file and renames it over the target.
  // False (the target untouched, the temporary file removed) when any write,
  // the sync or the rename failed.
  bool Commit(const std::vector<std::uint16_t>& line_counts);
  // Removes the temporary file; the target stays as it was.
  void Abandon() { file_.Abandon(); }
  // True once a write has failed; Commit will then fail too.
  bool Failed() const { return file_.Failed(); }
  // The first failure, for messages ("No space left on device").
  const std::string& ErrorText() const { return file_.ErrorText(); }

 private:
  dos::FileReplacement file_;
};
