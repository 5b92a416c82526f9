// The converters' common step: a file of fixed-size records read record by
// record, each turned into its new form, the new file written whole beside
// the old one under a temporary name, synced, and put in place under the
// journal. Whatever goes wrong (a file not in whole records, a read or write
// failure, a full disk, an interruption) leaves the old file as it was and
// removes the temporary one; problems are reported naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/journal.h"
#include "common/progress.h"

namespace convert {

struct RecordRewrite {
  std::string dir;             // host directory of both files
  std::string name;            // the file rewritten ("FAREA.DAT")
  std::string unit;            // the journal's name for the step
  const char* layout = "";     // the old layout in messages ("4.x")
  std::size_t old_bytes = 0;   // record sizes
  std::size_t new_bytes = 0;
  // Fills the new record (new_bytes, zeroed) from the old one (old_bytes).
  std::function<void(const char* old_record, char* new_record)> convert;
  // Called before each record with its number from 1 and the count.
  std::function<void(std::int64_t record, std::int64_t records)> on_record;
  // Files deleted in the same journal unit (kept until the run is complete).
  std::vector<std::string> deletions;
};

enum class RewriteResult {
  kDone,
  kMissing,  // no such file: nothing to do
  kStopped,  // reported (or interrupted); the old file is as it was
};

RewriteResult RewriteRecordFile(const RecordRewrite& job, Journal& journal, Progress& progress);

}  // namespace convert
