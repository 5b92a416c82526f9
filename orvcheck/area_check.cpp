#include "area_check.h"

#include <cstring>
#include <string>

#include "check_files.h"
#include "dos/dos.h"
#include "records/records.h"
#include "records/text.h"
#include "shared_file.h"

std::int64_t CheckFileAreas(bool check_list_paths, int share, Report& report) {
  const std::string label = WorkLabel("FAREA.DAT");
  SharedFile file;
  if (!OpenForCheck(file, WorkFile("FAREA.DAT"), label, share, report)) return 0;
  const std::int64_t areas = WholeRecords(file, kFareaSize, label, report);
  if (!check_list_paths) return areas;
  WindowReader reader(file);
  for (std::int64_t k = 1; k <= areas; ++k) {
    const char* bytes = reader.At((k - 1) * static_cast<std::int64_t>(kFareaSize), kFareaSize);
    if (bytes == nullptr) {
      ReportUnread(report, label, reader.outcome());
      break;
    }
    farea area;
    std::memcpy(&area, bytes, sizeof area);
    const std::string name = "area " + std::to_string(k) + " \"" + std::string(TextOf(area.name)) + "\"";
    const std::string path(TextOf(area.listpath));
    if (path.empty()) {
      report.Add({Severity::kError, label, k, "listpath", name + " has no file list", "", ""});
      continue;
    }
    const dos::Resolved resolved = dos::ResolvePath(path);
    if (resolved.error == dos::Error::kBadDrive) {
      report.Add({Severity::kError, label, k, "listpath",
                  name + ": the file list " + path + " cannot be found: " + resolved.message, "", ""});
    } else if (resolved.error != dos::Error::kNone || !dos::Exists(path) || dos::IsDirectory(path)) {
      report.Add({Severity::kError, label, k, "listpath",
                  name + ": the file list " + path + " does not exist", "", ""});
    }
  }
  return areas;
}
