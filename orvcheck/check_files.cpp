/*
 * Ties each checked file's host path to the label it has in the report, and holds the steps the
 * checks share. A check names its file through WorkFile or MainFile, opens it with OpenForCheck
 * and then has WholeRecords count its records. Problems met on the way become report entries here,
 * so callers only need the returned value.
 */
#include "check_files.h"

#include "dos/dos.h"
#include "repair_names.h"

namespace {

constexpr std::string_view kWorkLabelPrefix = "MWORK/";

}  // namespace

// The host path and label are built from members, because the first two parameters have been moved
// from by then. This relies on directory_, label_prefix_ and name_ being declared before host_ and
// label_.
CheckedFile::CheckedFile(std::string directory, std::string label_prefix, std::string_view name)
    : directory_(std::move(directory)),
      label_prefix_(std::move(label_prefix)),
      name_(name),
      host_(dos::ResolveEntry(directory_, name)),
      label_(label_prefix_ + name_) {}

CheckedFile CheckedFile::Beside(std::string_view name) const {
  return CheckedFile(directory_, label_prefix_, name);
}

CheckedFile WorkFile(const installation::Installation& installation, std::string_view name) {
  return CheckedFile(installation.work_dir(), std::string(kWorkLabelPrefix), name);
}

CheckedFile MainFile(const installation::Installation& installation, std::string_view name) {
  return CheckedFile(installation.main_dir(), "", name);
}

bool WorkFileExists(const installation::Installation& installation, std::string_view name) {
  return dos::Exists(installation.WorkFile(name));
}

std::string WorkLabel(std::string_view name) {
  return std::string(kWorkLabelPrefix) + std::string(name);
}

// True only when the file is open. A missing file gives false with no report entry, so a caller
// that requires the file must report its absence itself.
bool OpenForCheck(SharedFile& file, const CheckedFile& checked, int share, Report& report) {
  switch (file.Open(checked.host(), share)) {
    case OpenOutcome::kOpened:
      return true;
    case OpenOutcome::kMissing:
      return false;
    case OpenOutcome::kInUse:
      ReportUnread(report, checked.label(), ReadOutcome::kInUse);
      return false;
    case OpenOutcome::kUnreadable:
      ReportUnread(report, checked.label(), ReadOutcome::kFailed);
      return false;
  }
  return false;
}

// The entry has record number 0 and no field, even when reading stopped partway through the
// records.
void ReportUnread(Report& report, const std::string& label, ReadOutcome outcome) {
  report.Add({Severity::kWarning, label, 0, "",
              outcome == ReadOutcome::kInUse ? "in use, not checked"
                                             : "could not be read, not checked",
              "", ""});
}

std::string TailRepair(const std::string& label) { return "side file " + label; }

// With 100-byte records, a file of 250 bytes has 2 whole records and a tail of 50 bytes, reported
// as record 3. The record size must not be 0, as it is the divisor.
std::int64_t WholeRecords(const ByteSource& file, std::size_t record_bytes,
                          const CheckedFile& checked, Report& report) {
  const auto size = static_cast<std::int64_t>(record_bytes);
  const std::int64_t records = file.size_bytes() / size;
  const std::int64_t tail = file.size_bytes() % size;
  if (tail != 0) {
    report.Add({Severity::kError, checked.label(), records + 1, "",
                "ends in a partial record of " + std::to_string(tail) + " bytes",
                "move them to " + SideFileName(checked.name()), TailRepair(checked.label())});
  }
  return records;
}
