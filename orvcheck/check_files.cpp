#include "check_files.h"

#include "dos/dos.h"
#include "installation/main_paths.h"
#include "repair_names.h"

std::string WorkFile(std::string_view name) { return installation::WorkPath(name); }
std::string MainFile(std::string_view name) { return installation::MainDirPath(name); }
std::string WorkLabel(std::string_view name) { return "MWORK/" + std::string(name); }

bool OpenForCheck(SharedFile& file, const std::string& dos_path, const std::string& label,
                  int share, Report& report) {
  switch (file.Open(dos_path, share)) {
    case OpenOutcome::kOpened:
      return true;
    case OpenOutcome::kMissing:
      return false;
    case OpenOutcome::kInUse:
      ReportUnread(report, label, ReadOutcome::kInUse);
      return false;
    case OpenOutcome::kUnreadable:
      ReportUnread(report, label, ReadOutcome::kFailed);
      return false;
  }
  return false;
}

bool WorkFileExists(std::string_view name) { return dos::Exists(WorkFile(name)); }

void ReportUnread(Report& report, const std::string& label, ReadOutcome outcome) {
  report.Add({Severity::kWarning, label, 0, "",
              outcome == ReadOutcome::kInUse ? "in use, not checked"
                                             : "could not be read, not checked",
              "", ""});
}

std::string TailRepair(const std::string& label) { return "side file " + label; }

std::int64_t WholeRecords(const ByteSource& file, std::size_t record_bytes,
                          const std::string& label, Report& report) {
  const auto size = static_cast<std::int64_t>(record_bytes);
  const std::int64_t records = file.size_bytes() / size;
  const std::int64_t tail = file.size_bytes() % size;
  if (tail != 0) {
    const std::string name = label.substr(label.rfind('/') + 1);
    report.Add({Severity::kError, label, records + 1, "",
                "ends in a partial record of " + std::to_string(tail) + " bytes",
                "move them to " + SideFileName(name), TailRepair(label)});
  }
  return records;
}
