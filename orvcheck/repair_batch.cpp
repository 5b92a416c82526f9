#include "repair_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "check_files.h"
#include "data/orvlib.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "repair_names.h"

namespace {

constexpr const char* kJournalName = "ORVCHECK.JNL";
constexpr const char* kJournalHeader = "ORVCHECK JOURNAL 1";
constexpr const char* kJournalEnd = "END";

std::string DosPathOf(const std::string& label) {
  std::string dos_path = orvtel_dir + "\\" + label;
  for (char& c : dos_path) {
    if (c == '/') c = '\\';
  }
  return dos_path;
}

std::string HostPathOf(const std::string& label) { return dos::ResolvePath(DosPathOf(label)).host; }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string WithName(const std::string& label, const std::string& name) {
  const std::string directory = DirectoryOf(label);
  return directory.empty() ? name : directory + "/" + name;
}

std::string JournalPath() { return HostPathOf(WorkLabel(kJournalName)); }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// One line of the journal: the temporary file (beside the file it replaces),
// the file and its backup (empty for a side file, which replaces nothing).
struct JournalEntry {
  std::string temporary;
  std::string label;
  std::string backup_label;
};

struct Journal {
  bool complete = false;
  std::vector<JournalEntry> entries;
};

std::optional<Journal> ReadJournal() {
  std::ifstream file(JournalPath());
  if (!file) return std::nullopt;
  Journal journal;
  std::string line;
  if (!std::getline(file, line) || line != kJournalHeader) return journal;
  while (std::getline(file, line)) {
    if (line == kJournalEnd) {
      journal.complete = true;
      break;
    }
    std::istringstream fields(line);
    std::string word;
    JournalEntry entry;
    std::getline(fields, word, '\t');
    std::getline(fields, entry.temporary, '\t');
    std::getline(fields, entry.label, '\t');
    std::getline(fields, entry.backup_label, '\t');
    if (word != "replace" || entry.temporary.empty() || entry.label.empty() ||
        entry.temporary.find('/') != std::string::npos) {
      break;
    }
    if (entry.backup_label == "-") entry.backup_label.clear();
    journal.entries.push_back(entry);
  }
  return journal;
}

// The previous version of `target` keeps the name `backup`: as a second
// name of the same file where the file system allows it, so that the file's
// own name never goes missing.
bool KeepAsBackup(const std::string& target, const std::string& backup) {
  if (::access(target.c_str(), F_OK) != 0 || SameFile(target, backup)) return true;
  std::remove(backup.c_str());
  return ::link(target.c_str(), backup.c_str()) == 0 ||
         std::rename(target.c_str(), backup.c_str()) == 0;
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
  for (Entry& entry : entries_) {
    if (!entry.replacement->Prepare()) {
      error = entry.replacement->ErrorText();
      return false;
    }
  }
  // The batch may write beside files of the main directory (SYSDAT1.DAT)
  // as well as in MWORK, which may lie on another file system: each one is
  // synced before the journal names its files.
  std::set<std::string> written_directories = {DirectoryOf(JournalPath())};
  for (const Entry& entry : entries_) {
    written_directories.insert(DirectoryOf(entry.replacement->TemporaryPath()));
  }
  for (const std::string& directory : written_directories) {
    if (!dos::SyncFileSystem(directory)) {
      error = "the new files could not be written to disk";
      return false;
    }
  }
  if (const int signal_number = dos::InterruptionSignal()) {
    error = std::string("interrupted by ") + dos::InterruptionName(signal_number);
    return false;
  }

  std::string text = std::string(kJournalHeader) + "\n";
  for (const Entry& entry : entries_) {
    text += "replace\t" + NameOf(entry.replacement->TemporaryPath()) + "\t" + entry.label + "\t" +
            (entry.backup_label.empty() ? "-" : entry.backup_label) + "\n";
  }
  text += std::string(kJournalEnd) + "\n";
  dos::FileReplacement journal;
  if (!journal.Create(JournalPath())) {
    error = journal.ErrorText();
    return false;
  }
  journal.WriteBytes(text.data(), text.size());
  if (!journal.Commit()) {
    error = journal.ErrorText();
    return false;
  }

  // From here on every file is either as it was or repaired, whatever fails.
  std::set<std::string> directories;
  for (Entry& entry : entries_) {
    const std::string backup = entry.backup_label.empty() ? "" : HostPathOf(entry.backup_label);
    if (!entry.replacement->Commit(backup)) {
      error = entry.replacement->ErrorText();
      break;
    }
    directories.insert(DirectoryOf(HostPathOf(entry.label)));
    if (!entry.backup_label.empty()) report.Kept(entry.label, entry.backup_label);
  }
  for (const std::string& directory : directories) dos::SyncDirectory(directory);
  std::remove(JournalPath().c_str());
  dos::SyncDirectory(DirectoryOf(JournalPath()));
  return error.empty();
}

std::set<std::string> JournalTemporaries() {
  std::set<std::string> temporaries;
  if (const std::optional<Journal> journal = ReadJournal()) {
    for (const JournalEntry& entry : journal->entries) {
      temporaries.insert(WithName(entry.label, entry.temporary));
    }
  }
  return temporaries;
}

bool RepairJournalExists() { return dos::Exists(DosPathOf(WorkLabel(kJournalName))); }

bool FinishInterruptedRepairs(Report& report) {
  const std::optional<Journal> journal = ReadJournal();
  if (!journal) return true;
  std::set<std::string> directories;
  if (journal->complete) {
    for (const JournalEntry& entry : journal->entries) {
      const std::string target = HostPathOf(entry.label);
      const std::string temporary = DirectoryOf(target) + "/" + entry.temporary;
      if (::access(temporary.c_str(), F_OK) != 0) continue;  // put in place before
      if (!entry.backup_label.empty() && !KeepAsBackup(target, HostPathOf(entry.backup_label))) {
        return false;
      }
      if (std::rename(temporary.c_str(), target.c_str()) != 0) return false;
      directories.insert(DirectoryOf(target));
      if (!entry.backup_label.empty()) report.Kept(entry.label, entry.backup_label);
      report.Fixed("", entry.label, "put in place for an interrupted orvcheck --fix");
    }
  }
  for (const std::string& directory : directories) dos::SyncDirectory(directory);
  std::remove(JournalPath().c_str());
  dos::SyncDirectory(DirectoryOf(JournalPath()));
  return true;
}
