// Steps 1 and last: SYSDAT1.DAT is checked before anything is converted and
// stamped with release 5.0 after everything else is, so that an installation
// stamped 5.0 is converted whole.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/files.h"
#include "common/record_rewrite.h"
#include "records/records.h"
#include "steps.h"

namespace up4xto50 {

SystemRecord CheckSystemRecord(const std::string& sysdat1_path, convert::Progress& progress) {
  const int fd = ::open(sysdat1_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return SystemRecord::kMissing;
    progress.Report("Cannot open SYSDAT1.DAT for writing: %s; nothing converted.\n\n",
                    convert::SystemErrorText().c_str());
    return SystemRecord::kProblem;
  }
  progress.Print("1. Converting SYSDAT1.DAT.\n");
  sysdat1 record{};
  const bool read = ::pread(fd, &record, sizeof record, 0) == static_cast<ssize_t>(sizeof record);
  ::close(fd);
  if (!read) {
    progress.Report("    Cannot read SYSDAT1.DAT whole; nothing converted.\n\n");
    return SystemRecord::kProblem;
  }
  progress.Print("\n");
  return SystemRecord::kReady;
}

// Every other byte stays. The record is replaced whole under the journal,
// like every other file, so that Ctrl-C can put it back too.
bool StampRelease50(const std::string& bbs_dir, convert::Journal& journal,
                    convert::Progress& progress) {
  constexpr const char* kUnit = "SYSDAT1.DAT";
  if (journal.Done(kUnit)) return true;
  convert::RecordRewrite job;
  job.dir = bbs_dir;
  job.name = "SYSDAT1.DAT";
  job.unit = kUnit;
  job.layout = "4.x";
  job.old_bytes = kSysRecordSize;
  job.new_bytes = kSysRecordSize;
  job.convert = [](const char* old_record, char* new_record) {
    sysdat1 record{};
    std::memcpy(&record, old_record, sizeof record);
    record.version_major = 5;
    record.version_minor = 0;
    std::memcpy(new_record, &record, sizeof record);
  };
  return convert::RewriteRecordFile(job, journal, progress) == convert::RewriteResult::kDone;
}

}  // namespace up4xto50
