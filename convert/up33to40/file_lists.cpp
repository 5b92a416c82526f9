// Step 5: every file area's list re-flowed into the 4.0 layout. The new list
// is written beside the old one and replaces it, under the journal, only
// when complete.

#include <cinttypes>
#include <string>

#include "common/files.h"
#include "dos/dos.h"
#include "dos/dostext.h"
#include "dos/interruption.h"
#include "file_list.h"
#include "records/records.h"
#include "records/text.h"
#include "steps.h"

namespace up33to40 {

namespace {

// The text with every line end as CR LF.
std::string DosLines(const std::string& text) {
  std::string dos;
  dos.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  return dos;
}

// Rewrites one list, putting it in place under the journal as `unit`; false
// (reported) when it could not be replaced whole.
bool ConvertList(const std::string& list_path, const std::string& host_path,
                 const std::string& unit, convert::Journal& journal, convert::Progress& progress) {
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
  convert::RemoveStaleTemporariesOf(host_path);
  convert::OutputFile new_list;
  const std::string dos_text = DosLines(converted);
  const auto give_up = [&](const char* what, const std::string& problem) {
    new_list.Abandon();
    progress.Report("        Cannot %s the new %s: %s; the list is left as it was.\n", what,
                    list_path.c_str(), problem.c_str());
    return false;
  };
  if (!new_list.Create(host_path)) return give_up("create", new_list.ErrorText());
  if (!new_list.Write(dos_text.data(), dos_text.size()) || !new_list.Prepare()) {
    return give_up("write", new_list.ErrorText());
  }
  std::string problem;
  if (!journal.PutInPlace(unit, {{new_list, host_path}}, {}, problem)) {
    if (!journal.Done(unit)) return give_up("put in place", problem);
    progress.Report("        %s; run UP33TO40 again to finish.\n", problem.c_str());
    return false;
  }
  return true;
}

}  // namespace

void ConvertFileLists(const installation::Installation& installation, convert::Journal& journal,
                      convert::Progress& progress) {
  convert::InputFile farea;
  if (!farea.Open(installation.WorkFile("FAREA.DAT"))) return;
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
    const dos::Resolved resolved = installation.Resolve(list_path);
    if (resolved.error == dos::Error::kBadDrive) {
      progress.Report("        %s: %s\n", list_path.c_str(), resolved.message.c_str());
      continue;
    }
    if (resolved.error != dos::Error::kNone || list_path.empty()) continue;
    const std::string unit = "list " + std::to_string(k);
    if (journal.Done(unit)) {
      progress.Print("        Converted already.\n");
      continue;
    }
    if (dos::InterruptionSignal() != 0) break;
    ConvertList(list_path, resolved.host, unit, journal, progress);
  }
  progress.Print("\n");
}

}  // namespace up33to40
