// Step 5: every file area's list re-flowed into the 4.0 layout. The new list
// is written beside the old one and replaces it, under the journal, only
// when complete.

#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"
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

// The lists converted but not yet in place; they go in together, so that
// thousands of file areas cost a few syncs each batch rather than several
// each list.
class ListBatch {
 public:
  static constexpr std::size_t kMaxLists = 64;

  ListBatch(convert::Journal& journal, convert::Progress& progress)
      : journal_(journal), progress_(progress) {}
  ListBatch(const ListBatch&) = delete;
  ListBatch& operator=(const ListBatch&) = delete;

  // Rewrites one list into a prepared new version; it goes in place with
  // the batch, as journal unit `unit`.
  void Add(const std::string& list_path, const std::string& host_path, const std::string& unit) {
    dos::TextReader old_list;
    if (!old_list.Open(host_path)) return;
    std::string converted;
    FileListReflow reflow(converted);
    std::string line;
    while (old_list.ReadLine(line, kListLineChars)) reflow.AddLine(line);
    reflow.Finish();
    if (old_list.Failed()) {
      progress_.Report("        Cannot read %s whole; it is left as it was.\n", list_path.c_str());
      return;
    }
    old_list.Close();
    convert::RemoveStaleTemporariesBeside(host_path);
    auto new_list = std::make_unique<convert::OutputFile>();
    const std::string dos_text = DosLines(converted);
    if (!new_list->Create(host_path)) return GiveUp("create", list_path, new_list->ErrorText());
    if (!new_list->Write(dos_text.data(), dos_text.size()) || !new_list->Prepare()) {
      return GiveUp("write", list_path, new_list->ErrorText());
    }
    waiting_.push_back({list_path, host_path, unit, std::move(new_list)});
    if (waiting_.size() >= kMaxLists) PutInPlace();
  }

  // Puts the waiting lists in place; one that could not be is reported.
  void PutInPlace() {
    if (waiting_.empty()) return;
    std::vector<convert::Journal::Unit> units;
    for (Waiting& list : waiting_) {
      units.push_back({list.unit, {{*list.new_list, list.host_path}}, {}});
    }
    std::string problem;
    if (!journal_.PutInPlace(units, problem)) {
      for (Waiting& list : waiting_) {
        if (!journal_.Done(list.unit)) {
          list.new_list->Abandon();
          GiveUp("put in place", list.list_path, problem);
        }
      }
      if (journal_.Done(waiting_.front().unit)) {
        progress_.Report("        %s; run UP33TO40 again to finish.\n", problem.c_str());
      }
    }
    waiting_.clear();
  }

 private:
  struct Waiting {
    std::string list_path;  // as FAREA.DAT names it
    std::string host_path;
    std::string unit;
    std::unique_ptr<convert::OutputFile> new_list;
  };

  void GiveUp(const char* what, const std::string& list_path, const std::string& problem) {
    progress_.Report("        Cannot %s the new %s: %s; the list is left as it was.\n", what,
                     list_path.c_str(), problem.c_str());
  }

  convert::Journal& journal_;
  convert::Progress& progress_;
  std::vector<Waiting> waiting_;
};

}  // namespace

void ConvertFileLists(const installation::Installation& installation, convert::Journal& journal,
                      convert::Progress& progress) {
  convert::InputFile farea;
  if (!farea.Open(installation.WorkFile("FAREA.DAT"))) return;
  const std::int64_t areas = farea.Length() / static_cast<std::int64_t>(kFareaOldSize);
  progress.Print("5. Converting file lists.\n");
  ListBatch lists(journal, progress);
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
    lists.Add(list_path, resolved.host, unit);
  }
  lists.PutInPlace();
  progress.Print("\n");
}

}  // namespace up33to40
