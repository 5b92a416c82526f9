// Step 5: every file area's list re-flowed into the 4.0 layout. The new list
// is written beside the old one and replaces it only when complete.

#include <cinttypes>
#include <string>

#include "common/files.h"
#include "data/records.h"
#include "data/text.h"
#include "dos/dos.h"
#include "dos/dostext.h"
#include "file_list.h"
#include "steps.h"

namespace up33to40 {

namespace {

// Rewrites one list; false (reported) when it could not be replaced whole.
bool ConvertList(const std::string& list_path, const std::string& host_path,
                 convert::Progress& progress) {
  dos::TextReader old_list;
  if (!old_list.Open(host_path)) return true;
  std::string converted;
  FileListReflow reflow(converted);
  std::string line;
  while (old_list.ReadLine(line, kListLineChars)) reflow.AddLine(line);
  reflow.Finish();
  if (old_list.Failed()) {
    progress.Report("        Cannot read %s whole; it is left as it was.\n", list_path.c_str());
    return false;
  }
  old_list.Close();
  dos::TextWriter new_list;
  if (!new_list.Create(host_path)) {
    progress.Report("        Cannot create the new %s: %s; the list is left as it was.\n",
                    list_path.c_str(), new_list.ErrorText().c_str());
    return false;
  }
  new_list.Write(converted);
  if (!new_list.Commit()) {
    progress.Report("        Cannot write the new %s: %s; the list is left as it was.\n",
                    list_path.c_str(), new_list.ErrorText().c_str());
    return false;
  }
  return true;
}

}  // namespace

void ConvertFileLists(const std::string& mwork, convert::Progress& progress) {
  convert::InputFile farea;
  if (!farea.Open(convert::PathIn(mwork, "FAREA.DAT"))) return;
  const std::int64_t areas = farea.Length() / static_cast<std::int64_t>(kFareaOldSize);
  progress.Print("5. Converting file lists.\n");
  for (std::int64_t k = 1; k <= areas; ++k) {
    farea_old area{};
    if (!farea.Read(&area, sizeof area)) {
      progress.Report("    Cannot read FAREA.DAT whole; the remaining lists are left as they"
                      " were.\n");
      break;
    }
    const std::string name(TextOf(area.name));
    const std::string list_path(TextOf(area.listpath));
    progress.Print("    Converting %s.\n", name.c_str());
    const dos::Resolved resolved = dos::ResolvePath(list_path);
    if (resolved.error == dos::Error::kBadDrive) {
      progress.Report("        %s: %s\n", list_path.c_str(), resolved.message.c_str());
      continue;
    }
    if (resolved.error != dos::Error::kNone || list_path.empty()) continue;
    ConvertList(list_path, resolved.host, progress);
  }
  progress.Print("\n");
}

}  // namespace up33to40
