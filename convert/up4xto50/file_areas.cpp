// Step 3: the file areas. FAREA.DAT's records widen from 512 to 1280 bytes;
// the new bytes are zero.

#include <cinttypes>
#include <cstring>

#include "common/record_rewrite.h"
#include "installation/release.h"
#include "records/records.h"
#include "steps.h"

namespace up4xto50 {

bool ConvertFileAreas(const std::string& mwork, convert::Journal& journal,
                      convert::Progress& progress) {
  constexpr const char* kUnit = "FAREA.DAT";
  // The record size is checked besides the journal because a file can be in the wide layout
  // without a journal entry; widening it again would cut its records at the wrong places.
  if (journal.Done(kUnit) || installation::FileAreaRecordSize(mwork) == kFareaSize) {
    progress.Print("3. FAREA.DAT is in the 5.0 layout already.\n\n");
    return true;
  }
  convert::RecordRewrite job;
  job.dir = mwork;
  job.name = "FAREA.DAT";
  job.unit = kUnit;
  job.layout = "4.x";
  job.old_bytes = kFareaOldSize;
  job.new_bytes = kFareaSize;
  job.convert = [](const char* old_area, char* new_area) {
    // Only the first 512 bytes are written, so the other 768 must arrive zeroed. The record at
    // index 2 moves from offset 1024 to 2560.
    std::memcpy(new_area, old_area, kFareaOldSize);
  };
  bool announced = false;
  job.on_record = [&](std::int64_t k, std::int64_t areas) {
    if (!announced) progress.Print("3. Converting file areas.\n");
    announced = true;
    progress.Print("    Converting %" PRId64 " of %" PRId64 " file areas.\n", k, areas);
  };
  switch (convert::RewriteRecordFile(job, journal, progress)) {
    // A missing file counts as success, so the later steps still run.
    case convert::RewriteResult::kMissing: return true;
    case convert::RewriteResult::kStopped: return false;
    case convert::RewriteResult::kDone: break;
  }
  // A file with no records never calls on_record and gets its heading here.
  if (!announced) progress.Print("3. Converting file areas.\n");
  progress.Print("\n");
  return true;
}

}  // namespace up4xto50
