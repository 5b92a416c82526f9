// Step 2: the message headers. Each conference's Mnnnn.PTR goes from 158-byte
// headers to 239 bytes (the attachment field, empty, is added); texts and
// indexes stay as they are. A conference converted already is left alone.

#include <cinttypes>
#include <cstring>

#include "common/conference_files.h"
#include "common/files.h"
#include "common/record_rewrite.h"
#include "dos/dos.h"
#include "installation/release.h"
#include "messages/message_base.h"
#include "records/records.h"
#include "steps.h"

namespace up4xto50 {

namespace {

// One conference; false when it stopped.
bool ConvertConference(const std::string& mwork, std::int64_t conference,
                       convert::Journal& journal, convert::Progress& progress) {
  const std::string unit = convert::ConferenceFiles::Unit(conference);
  const std::string ptr_name = msgbase::ConferenceFileName(conference, "PTR");
  // The journal is asked before the file is examined, so a unit finished by an earlier run is not
  // measured or rewritten again.
  if (journal.Done(unit)) {
    progress.Print("        Already in the 5.0 layout.\n");
    return true;
  }
  switch (installation::FindHeaderLayout(mwork, conference)) {
    case installation::HeaderLayout::kMissing:
    case installation::HeaderLayout::kEmpty: {
      progress.Print("        Empty message conference.\n");
      convert::ConferenceFiles files(mwork, conference, journal, progress);
      // There are no headers to widen here, so the conference is closed without a rewrite, and the
      // outcome of that decides whether the step goes on.
      return files.CloseEmpty();
    }
    case installation::HeaderLayout::k239:
      progress.Print("        Already in the 5.0 layout.\n");
      return true;
    // Headers of any other size are refused before a job is set up, since cutting them every 158
    // bytes would mix neighbouring headers.
    case installation::HeaderLayout::k140:
    case installation::HeaderLayout::kUnknown:
      progress.Report("Conference %" PRId64 ": %s is not in the 4.x layout (not whole 158-byte"
                      " headers). It keeps its old files.\n",
                      conference, ptr_name.c_str());
      return false;
    case installation::HeaderLayout::k158: break;
  }
  convert::RecordRewrite job;
  job.dir = mwork;
  job.name = ptr_name;
  job.unit = unit;
  job.layout = "4.x";
  job.old_bytes = kMessPtr30Size;
  job.new_bytes = kMessPtrSize;
  job.deletions = convert::ConferenceFiles::OldBackupOf(mwork, conference);
  job.convert = [](const char* old_header, char* new_header) {
    // Copies the 158 old bytes to the front and leaves the 81 after them as they were handed in,
    // which has to mean an empty attachment field. The header at index 10 moves from offset 1580
    // to 2390.
    std::memcpy(new_header, old_header, kMessPtr30Size);
  };
  job.on_record = [&](std::int64_t j, std::int64_t headers) {
    progress.Print("        Converting %" PRId64 " of %" PRId64 " message pointers.\r", j, headers);
  };
  // Unlike in the file-area step, kMissing is a failure here, because the layout check has just
  // found this file with 158-byte headers.
  if (convert::RewriteRecordFile(job, journal, progress) != convert::RewriteResult::kDone) {
    return false;
  }
  progress.Print("\n");
  return true;
}

}  // namespace

bool ConvertMessageHeaders(const std::string& mwork, convert::Journal& journal,
                           convert::Progress& progress) {
  const std::int64_t mconf_bytes = convert::FileLength(dos::ResolveEntry(mwork, "MCONF.DAT"));
  // Without MCONF.DAT there are no conferences to convert, which counts as success and lets the
  // next step run.
  if (mconf_bytes < 0) return true;
  // The division drops an incomplete record at the end of the file. Conference numbers start at 1,
  // so the count is also the last number.
  const std::int64_t conferences = mconf_bytes / static_cast<std::int64_t>(kMessConfSize);
  progress.Print("2. Converting message base.\n");
  for (std::int64_t i = 1; i <= conferences; ++i) {
    progress.Print("    Converting %" PRId64 " of %" PRId64 " message conferences.\n", i,
                   conferences);
    // The first failure ends the step. If conference 3 of 5 fails, 4 and 5 are not tried, and the
    // next run passes over those already converted.
    if (!ConvertConference(mwork, i, journal, progress)) {
      progress.Print("\n");
      return false;
    }
  }
  progress.Print("\n");
  return true;
}

}  // namespace up4xto50
