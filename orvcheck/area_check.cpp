/*
 * Checks FAREA.DAT in two stages: its size gives the number of whole records, then, if asked for,
 * each record's list path is resolved and looked up on the host. Findings go into the report with
 * the 1-based record number. A file that does not open counts as 0 areas.
 */
#include "area_check.h"

#include <cstring>
#include <string>

#include "check_files.h"
#include "dos/dos.h"
#include "records/records.h"
#include "records/text.h"
#include "shared_file.h"

std::int64_t CheckFileAreas(const installation::Installation& installation,
                            bool check_list_paths, int share, Report& report) {
  const CheckedFile farea_dat = WorkFile(installation, "FAREA.DAT");
  const std::string& label = farea_dat.label();
  SharedFile file;
  if (!OpenForCheck(file, farea_dat, share, report)) return 0;
  const std::int64_t areas = WholeRecords(file, kFareaSize, farea_dat, report);
  if (!check_list_paths) return areas;
  WindowReader reader(file);
  for (std::int64_t k = 1; k <= areas; ++k) {
    const char* bytes = reader.At((k - 1) * static_cast<std::int64_t>(kFareaSize), kFareaSize);
    if (bytes == nullptr) {
      // One warning stands for this record and those after it, which stay unchecked; the returned
      // count still includes them.
      ReportUnread(report, label, reader.outcome());
      break;
    }
    farea area;
    // Copied out, since the window's bytes last only until the next At and need not be aligned for
    // farea.
    std::memcpy(&area, bytes, sizeof area);
    const std::string name = "area " + std::to_string(k) + " \"" + std::string(TextOf(area.name)) + "\"";
    const std::string path(TextOf(area.listpath));
    if (path.empty()) {
      report.Add({Severity::kError, label, k, "listpath", name + " has no file list", "", ""});
      continue;
    }
    const dos::Resolved resolved = installation.Resolve(path);
    // A bad drive is told apart so that the entry can carry the resolver's own message.
    if (resolved.error == dos::Error::kBadDrive) {
      report.Add({Severity::kError, label, k, "listpath",
                  name + ": the file list " + path + " cannot be found: " + resolved.message, "", ""});
    } else if (resolved.error != dos::Error::kNone || !dos::Exists(resolved.host) ||
               dos::IsDirectory(resolved.host)) {
      report.Add({Severity::kError, label, k, "listpath",
                  name + ": the file list " + path + " does not exist", "", ""});
    }
  }
  return areas;
}
