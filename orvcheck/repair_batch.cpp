#include "repair_batch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "check_files.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/journal.h"
#include "installation/main_paths.h"
#include "repair_names.h"

namespace {

constexpr const char* kJournalName = "ORVCHECK.JNL";
constexpr const char* kUnit = "repair";

std::string DosPathOf(const std::string& label) {
  std::string dos_path = installation::orvtel_dir + "\\" + label;
  for (char& c : dos_path) {
    if (c == '/') c = '\\';
  }
  return dos_path;
}

std::string HostPathOf(const std::string& label) { return dos::ResolvePath(DosPathOf(label)).host; }

std::string MainDirectory() { return dos::ResolvePath(installation::orvtel_dir).host; }

std::string WorkDirectory() { return HostPathOf("MWORK"); }

// The label of a host path inside the main directory.
std::string LabelOf(const std::string& host_path) {
  return std::filesystem::path(host_path).lexically_relative(MainDirectory()).string();
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string WithName(const std::string& label, const std::string& name) {
  const std::string directory = DirectoryOf(label);
  return directory.empty() ? name : directory + "/" + name;
}

}  // namespace

std::string SideLabel(const std::string& label) {
  return WithName(label, SideFileName(NameOf(label)));
}

std::string BackupLabel(const std::string& label) {
  return WithName(label, BackupFileName(NameOf(label)));
}

SharedFile* RepairBatch::Hold(const std::string& label) {
  held_.push_back(std::make_unique<SharedFile>());
  SharedFile* file = held_.back().get();
  const OpenOutcome outcome = file->Open(DosPathOf(label), dos::kDenyWrite);
  return outcome == OpenOutcome::kOpened || outcome == OpenOutcome::kMissing ? file : nullptr;
}

dos::FileReplacement* RepairBatch::Replace(const std::string& label) {
  const std::string host = HostPathOf(label);
  Entry entry{label, BackupLabel(label), std::make_unique<dos::FileReplacement>()};
  if (!dos::Exists(DosPathOf(label))) entry.backup_label.clear();
  if (!entry.replacement->Create(host)) return nullptr;
  entries_.push_back(std::move(entry));
  return entries_.back().replacement.get();
}

bool RepairBatch::AddSideFile(const std::string& label, const std::string& bytes) {
  const std::string side = SideLabel(label);
  const std::string host = HostPathOf(side);
  if (dos::Exists(DosPathOf(side))) {
    // The same bytes were moved there before by a run that was interrupted.
    std::ifstream in(host, std::ios::binary);
    std::ostringstream existing;
    existing << in.rdbuf();
    return existing.str() == bytes;
  }
  Entry entry{side, "", std::make_unique<dos::FileReplacement>()};
  if (!entry.replacement->Create(host, dos::OwnershipOf(HostPathOf(label)))) return false;
  entry.replacement->WriteBytes(bytes.data(), bytes.size());
  entries_.push_back(std::move(entry));
  return true;
}

bool RepairBatch::Commit(Report& report, std::string& error) {
  dos::JournalUnit unit{kUnit, {}, {}};
  for (Entry& entry : entries_) {
    if (!entry.replacement->Prepare()) {
      error = entry.replacement->ErrorText();
      return false;
    }
    const std::string target = HostPathOf(entry.label);
    if (entry.backup_label.empty()) {
      unit.entries.push_back({dos::ChangeKind::kCreate, entry.replacement->TemporaryPath(), target, {}});
    } else {
      unit.entries.push_back({dos::ChangeKind::kReplace, entry.replacement->TemporaryPath(), target,
                              HostPathOf(entry.backup_label)});
    }
  }
  if (const int signal_number = dos::InterruptionSignal()) {
    error = std::string("interrupted by ") + dos::InterruptionName(signal_number);
    return false;
  }
  dos::Journal journal(WorkDirectory(), kJournalName);
  const bool committed = journal.Commit(unit, error);
  if (!journal.Done(kUnit)) return false;
  // From here on every file is either as it was or repaired, whatever fails;
  // what the journal names is the journal's.
  for (Entry& entry : entries_) {
    entry.replacement->Release();
    if (committed && !entry.backup_label.empty()) report.Kept(entry.label, entry.backup_label);
  }
  return committed && journal.Remove(error);
}

std::set<std::string> JournalTemporaries() {
  std::set<std::string> temporaries;
  const std::string mwork = WorkDirectory();
  for (const std::string& name : dos::FindFiles(DosPathOf("MWORK"), "*.JNL")) {
    dos::Journal journal(mwork, name);
    std::string error;
    if (!journal.Load(error)) continue;  // not one of ours, or of an earlier version
    for (const dos::JournalUnit& unit : journal.Units()) {
      for (const dos::JournalEntry& entry : unit.entries) {
        if (!entry.staged.empty()) temporaries.insert(LabelOf(entry.staged));
      }
    }
  }
  return temporaries;
}

bool RepairJournalExists() { return dos::Exists(DosPathOf(WorkLabel(kJournalName))); }

bool FinishInterruptedRepairs(Report& report, std::string& error) {
  dos::Journal journal(WorkDirectory(), kJournalName);
  if (!journal.Load(error)) return false;
  if (!journal.Exists()) return true;
  std::vector<const dos::JournalEntry*> unfinished;
  for (const dos::JournalUnit& unit : journal.Units()) {
    for (const dos::JournalEntry& entry : unit.entries) {
      if (dos::LookAt(entry).staged) unfinished.push_back(&entry);
    }
  }
  if (!journal.Redo(error)) return false;
  for (const dos::JournalEntry* entry : unfinished) {
    const std::string label = LabelOf(entry->target);
    if (!entry->keep_as.empty()) report.Kept(label, LabelOf(entry->keep_as));
    report.Fixed("", label, "put in place for an interrupted orvcheck --fix");
  }
  return journal.Remove(error);
}
