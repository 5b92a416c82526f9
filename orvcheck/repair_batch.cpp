/*
 * A repair goes through a batch in one order: Hold opens the files it depends on, Replace and
 * AddSideFile collect new versions in entries_, and Commit prepares them all before it turns to
 * the journal. Up to that point no live file has changed, so a caller may give up at a failure and
 * drop the batch. The journal functions at the end serve a later run: they tell which temporary
 * files are still spoken for and finish the renames that a killed run left.
 */
#include "repair_batch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/journal.h"
#include "repair_names.h"

namespace {

constexpr const char* kJournalName = "ORVCHECK.JNL";
constexpr const char* kUnit = "repair";

// The label of a host path inside the main directory.
std::string LabelOf(const installation::Installation& installation, const std::string& host_path) {
  return std::filesystem::path(host_path).lexically_relative(installation.main_dir()).string();
}

}  // namespace

CheckedFile SideFile(const CheckedFile& file) { return file.Beside(SideFileName(file.name())); }

CheckedFile BackupFile(const CheckedFile& file) { return file.Beside(BackupFileName(file.name())); }

SharedFile* RepairBatch::Hold(const CheckedFile& file) {
  // The file sits behind a pointer so that the address handed out stays valid when held_ grows.
  held_.push_back(std::make_unique<SharedFile>());
  SharedFile* held = held_.back().get();
  const OpenOutcome outcome = held->Open(file.host(), dos::kDenyWrite);
  return outcome == OpenOutcome::kOpened || outcome == OpenOutcome::kMissing ? held : nullptr;
}

dos::FileReplacement* RepairBatch::Replace(const CheckedFile& file) {
  Entry entry{file, BackupFile(file), std::make_unique<dos::FileReplacement>()};
  // A file that does not exist yet has no previous version to keep, so Commit enters it as a
  // creation.
  if (!dos::Exists(file.host())) entry.backup.reset();
  if (!entry.replacement->Create(file.host())) return nullptr;
  entries_.push_back(std::move(entry));
  return entries_.back().replacement.get();
}

bool RepairBatch::AddSideFile(const CheckedFile& file, const std::string& bytes) {
  const CheckedFile side = SideFile(file);
  if (dos::Exists(side.host())) {
    // The same bytes were moved there before by a run that was interrupted.
    std::ifstream in(side.host(), std::ios::binary);
    std::ostringstream existing;
    existing << in.rdbuf();
    return existing.str() == bytes;
  }
  Entry entry{side, std::nullopt, std::make_unique<dos::FileReplacement>()};
  // The side file is new, so its ownership is taken from the file the bytes come from.
  if (!entry.replacement->Create(side.host(), dos::OwnershipOf(file.host()))) return false;
  entry.replacement->WriteBytes(bytes.data(), bytes.size());
  entries_.push_back(std::move(entry));
  return true;
}

bool RepairBatch::Commit(Report& report, std::string& error) {
  dos::JournalUnit unit{kUnit, {}, {}};
  for (Entry& entry : entries_) {
    // All new versions must be ready before the journal names one of them: a failure at the third
    // of four files returns here with the four live files untouched.
    if (!entry.replacement->Prepare()) {
      error = entry.replacement->ErrorText();
      return false;
    }
    const std::string& staged = entry.replacement->TemporaryPath();
    if (entry.backup) {
      unit.entries.push_back(
          {dos::ChangeKind::kReplace, staged, entry.file.host(), entry.backup->host()});
    } else {
      unit.entries.push_back({dos::ChangeKind::kCreate, staged, entry.file.host(), {}});
    }
  }
  // This is the last point at which a signal stops the batch; the function does not look at it
  // again once the journal is involved.
  if (const int signal_number = dos::InterruptionSignal()) {
    error = std::string("interrupted by ") + dos::InterruptionName(signal_number);
    return false;
  }
  dos::Journal journal(installation_.work_dir(), kJournalName);
  const bool committed = journal.Commit(unit, error);
  // A unit that did not get into the journal leaves its temporary files with their replacements.
  // One that did is released below even when the commit failed, because the next run needs those
  // files to finish it.
  if (!journal.Done(kUnit)) return false;
  // From here on every file is either as it was or repaired, whatever fails;
  // what the journal names is the journal's.
  for (Entry& entry : entries_) {
    entry.replacement->Release();
    if (committed && entry.backup) report.Kept(entry.file.label(), entry.backup->label());
  }
  return committed && journal.Remove(error);
}

std::set<std::string> JournalTemporaries(const installation::Installation& installation) {
  std::set<std::string> temporaries;
  const std::string& mwork = installation.work_dir();
  for (const std::string& name : dos::FindFiles(mwork, "*.JNL")) {
    dos::Journal journal(mwork, name);
    std::string error;
    if (!journal.Load(error)) continue;  // not one of ours, or of an earlier version
    for (const dos::JournalUnit& unit : journal.Units()) {
      for (const dos::JournalEntry& entry : unit.entries) {
        if (!entry.staged.empty()) temporaries.insert(LabelOf(installation, entry.staged));
      }
    }
  }
  return temporaries;
}

bool RepairJournalExists(const installation::Installation& installation) {
  return WorkFileExists(installation, kJournalName);
}

bool FinishInterruptedRepairs(const installation::Installation& installation, Report& report,
                              std::string& error) {
  dos::Journal journal(installation.work_dir(), kJournalName);
  if (!journal.Load(error)) return false;
  if (!journal.Exists()) return true;
  std::vector<const dos::JournalEntry*> unfinished;
  for (const dos::JournalUnit& unit : journal.Units()) {
    for (const dos::JournalEntry& entry : unit.entries) {
      // Noted before Redo, because afterwards a file that Redo moved looks the same as one the
      // killed run had already moved. With three entries of which one was in place, two are
      // reported.
      if (dos::LookAt(entry).staged) unfinished.push_back(&entry);
    }
  }
  if (!journal.Redo(error)) return false;
  for (const dos::JournalEntry* entry : unfinished) {
    const std::string label = LabelOf(installation, entry->target);
    if (!entry->keep_as.empty()) report.Kept(label, LabelOf(installation, entry->keep_as));
    report.Fixed("", label, "put in place for an interrupted orvcheck --fix");
  }
  return journal.Remove(error);
}
