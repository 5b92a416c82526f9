/*
 * Puts groups of files in place by writing the intended changes to a log first, so that a later
 * run can read them back and finish or undo them. Commit checks the entries, syncs the staged
 * files, appends the units' lines and hands the units to Carry; Redo sends loaded units down the
 * same path, while RollBack walks them in reverse through Undo. For each entry LookAt reads the
 * disk, StepsForward or StepsBackward turns the result into steps, and RunSteps performs them, so
 * progress is read from the files and not recorded. Load has to come before Commit, Redo or
 * RollBack where a journal may exist, because exists_ and whole_bytes_ decide whether AppendLine
 * extends the file or starts it afresh.
 */
#include "dos/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "dos/dos.h"
#include "dos/file_ownership.h"
#include "dos/file_replacement.h"
#include "dos/listing_cache.h"

namespace dos {
namespace {

constexpr std::string_view kHeader = "ORVBBS JOURNAL 2";
constexpr char kSeparator = '\t';
// The unit whose line says that the run undoes its changes.
constexpr std::string_view kRollBackUnit = "*roll back*";

std::string ErrorText() { return std::strerror(errno); }

// A bare file name has an empty parent path; "." stands in for it so that the result can be opened
// and synced as a directory.
std::string DirectoryOf(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Device and inode together identify a file: inode numbers are unique only within one file system.
struct Status {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// lstat does not follow a symbolic link, so a link counts as itself even when its destination is
// gone. An empty path counts as absent, which covers the staged name of a deletion and an entry
// without keep-as.
Status StatusOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino};
}

bool Rename(const std::string& from, const std::string& to, std::string& error) {
  if (ChangeEntries(from, to, [&] { return ::rename(from.c_str(), to.c_str()) == 0; })) return true;
  error = "cannot rename " + from + " to " + to + ": " + ErrorText();
  return false;
}

bool RemoveFile(const std::string& path, const FileRemover& remover, std::string& error) {
  if (dos::RemoveFile(path, remover)) return true;
  error = "cannot delete " + path + ": " + ErrorText();
  return false;
}

// The previous version gets its second name; where the file system has no
// hard links it is renamed instead (the next step gives the target its name
// back at once).
bool Keep(const std::string& target, const std::string& keep_as, std::string& error) {
  // link fails when keep_as exists already, which is why StepsForward puts kDropKept before this
  // step.
  if (ChangeEntries({}, keep_as, [&] { return ::link(target.c_str(), keep_as.c_str()) == 0; })) {
    return true;
  }
  return Rename(target, keep_as, error);
}

// Stops at the first step that fails, since later steps build on earlier ones: putting the new
// version in place after a failed keep would lose the previous one. The caller plans again from
// the disk instead of resuming this list.
bool RunSteps(const JournalEntry& entry, const std::vector<Step>& steps,
              const FileRemover& remover, std::string& error) {
  for (const Step step : steps) {
    bool done = false;
    switch (step) {
      case Step::kDropKept: done = RemoveFile(entry.keep_as, remover, error); break;
      case Step::kKeepTarget: done = Keep(entry.target, entry.keep_as, error); break;
      case Step::kMoveToKept: done = Rename(entry.target, entry.keep_as, error); break;
      case Step::kPutInPlace: done = Rename(entry.staged, entry.target, error); break;
      case Step::kRemoveTarget: done = RemoveFile(entry.target, remover, error); break;
      // The staged file is only a temporary, so the caller's remover is not used for it; it is
      // used for kept versions and targets.
      case Step::kRemoveStaged: done = RemoveFile(entry.staged, {}, error); break;
      case Step::kRestoreKept: done = Rename(entry.keep_as, entry.target, error); break;
    }
    if (!done) return false;
  }
  return true;
}

// A tab or a line end inside a field would shift the fields or split the line when the journal is
// read back.
bool Printable(std::string_view text) {
  return text.find(kSeparator) == std::string_view::npos &&
         text.find('\n') == std::string_view::npos;
}

// Empty fields are kept, because an entry without keep-as ends its line with a tab:
// "U\tnote\tN\ts\tt\t" gives six fields, the last one empty. Without that last field ParseLine
// would reject the line.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(kSeparator, start);
    fields.emplace_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// The journal names files relative to its own directory ("M0001.PTR",
// "../NWORK/MAIN.MNU"), so that it holds the same lines wherever the
// installation lies on the host.
std::string RelativeTo(const std::string& dir, const std::string& path) {
  // Works on the text of the paths alone, so the file need not exist. An empty path stays empty
  // and keeps its meaning of "none".
  return path.empty() ? std::string() : std::filesystem::path(path).lexically_relative(dir).string();
}

// Undoes RelativeTo. Normalizing removes the "..": "../NWORK/MAIN.MNU" in /bbs/DATA becomes
// /bbs/NWORK/MAIN.MNU, a plain path whose parent can be compared with others.
std::string InDirectory(const std::string& dir, const std::string& relative) {
  return relative.empty() ? std::string()
                          : (std::filesystem::path(dir) / relative).lexically_normal().string();
}

bool Beside(const std::string& a, const std::string& b) {
  return std::filesystem::path(a).parent_path() == std::filesystem::path(b).parent_path();
}

// A staged file is a temporary file of its target; a kept version lies
// beside its target; a deleted file lies in the journal's directory. False
// (with `error`) for an entry naming anything else: a damaged journal is
// not followed.
bool CheckEntry(const JournalEntry& entry, const std::string& dir, std::string& error) {
  // Used for both directions: Commit checks entries before writing them, ParseLine checks what it
  // reads. The comparisons are of spelled paths, so a file to delete has to be named through the
  // same directory string the journal was made with.
  const std::string target = RelativeTo(dir, entry.target);
  if (entry.target.empty()) {
    error = "the journal names no target";
    return false;
  }
  if (entry.kind == ChangeKind::kDelete) {
    if (std::filesystem::path(entry.target).parent_path() != std::filesystem::path(dir)) {
      error = "the journal names " + target + " for deletion, outside " + dir;
      return false;
    }
  } else if (!IsStagedFor(entry.staged, entry.target)) {
    error = "the journal names " + RelativeTo(dir, entry.staged) + " as a new version of " + target;
    return false;
  }
  if (!entry.keep_as.empty() &&
      (!Beside(entry.keep_as, entry.target) || entry.keep_as == entry.target)) {
    error = "the journal keeps " + target + " as " + RelativeTo(dir, entry.keep_as);
    return false;
  }
  return true;
}

bool ParseLine(std::string_view line, const std::string& dir, JournalUnit& unit,
               std::string& error) {
  const std::vector<std::string> fields = Fields(line);
  // A line is a name and a note plus four fields per entry, so 2, 6 and 10 fields are valid and 7
  // is not. Two fields make a unit without entries.
  if (fields.size() < 2 || (fields.size() - 2) % 4 != 0) {
    error = "the journal holds a damaged line";
    return false;
  }
  unit.name = fields[0];
  unit.note = fields[1];
  for (std::size_t i = 2; i < fields.size(); i += 4) {
    const std::string& kind = fields[i];
    if (kind != "R" && kind != "N" && kind != "D") {
      error = "the journal holds a damaged line";
      return false;
    }
    // The cast works because the values of ChangeKind are the letters themselves; the test above
    // has limited them to R, N and D.
    JournalEntry entry{static_cast<ChangeKind>(kind[0]), InDirectory(dir, fields[i + 1]),
                       InDirectory(dir, fields[i + 2]), InDirectory(dir, fields[i + 3])};
    if (!CheckEntry(entry, dir, error)) return false;
    unit.entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

// Takes a fresh look on each call, so the answer holds only until the next step changes the disk.
EntryOnDisk LookAt(const JournalEntry& entry) {
  const Status target = StatusOf(entry.target);
  const Status kept = StatusOf(entry.keep_as);
  return {StatusOf(entry.staged).exists, target.exists, kept.exists,
          target.exists && kept.exists && target.device == kept.device &&
              target.inode == kept.inode};
}

// A kill between two steps leaves a state that yields the rest of the list. For a replacement with
// keep-as, a fresh entry gives kKeepTarget, kPutInPlace; after the link, kept_is_target is true
// and only kPutInPlace is left; after the rename, the staged file is gone and the list is empty.
std::vector<Step> StepsForward(const JournalEntry& entry, const EntryOnDisk& disk,
                               bool kept_earlier) {
  const bool keeps = !entry.keep_as.empty() && !kept_earlier;
  std::vector<Step> steps;
  if (entry.kind == ChangeKind::kDelete) {
    if (!disk.target) return steps;
    // When both names already belong to one file, rename would do nothing and leave both, so the
    // target's name is removed instead and the data stays under keep-as.
    if (keeps && !disk.kept_is_target) {
      if (disk.kept) steps.push_back(Step::kDropKept);  // not this run's
      steps.push_back(Step::kMoveToKept);
    } else {
      steps.push_back(Step::kRemoveTarget);
    }
    return steps;
  }
  if (!disk.staged) return steps;  // in place before
  // A missing target also means that nothing is kept here: that is the state after Keep fell back
  // to a rename, and dropping keep-as then would destroy the only previous version.
  if (keeps && entry.kind == ChangeKind::kReplace && disk.target && !disk.kept_is_target) {
    if (disk.kept) steps.push_back(Step::kDropKept);  // an older previous version
    steps.push_back(Step::kKeepTarget);
  }
  steps.push_back(Step::kPutInPlace);
  return steps;
}

std::vector<Step> StepsBackward(const JournalEntry& entry, const EntryOnDisk& disk,
                                bool kept_earlier) {
  std::vector<Step> steps;
  if (disk.staged) steps.push_back(Step::kRemoveStaged);
  if (entry.kind == ChangeKind::kCreate) {
    if (disk.target) steps.push_back(Step::kRemoveTarget);
    return steps;
  }
  // The earlier entry that keeps the same version puts it back.
  if (entry.keep_as.empty() || kept_earlier || !disk.kept) return steps;
  // Renaming keep-as onto a second name of the same file would change nothing, so the extra name
  // is dropped.
  if (disk.kept_is_target) {
    steps.push_back(Step::kDropKept);  // kept, but the target never changed
  } else if (disk.staged && disk.target) {
    steps.push_back(Step::kDropKept);  // an older version, not this run's
  } else {
    // Reached for a replacement when the staged file has gone into place, where the rename
    // overwrites the new version, or when Keep renamed the target away and its name is missing.
    steps.push_back(Step::kRestoreKept);
  }
  return steps;
}

bool IsStagedFor(const std::string& staged, const std::string& target) {
  const std::filesystem::path staged_path(staged), target_path(target);
  return !staged.empty() && staged_path.parent_path() == target_path.parent_path() &&
         TemporaryNameOwner(staged_path.filename().string(), target_path.filename().string())
             .has_value();
}

// No journal means no earlier entries, hence kept_earlier is false. The undo looks at the disk
// again, because some steps may have succeeded, and it also removes the staged file, so a retry
// needs a new one.
bool PutInPlace(const JournalEntry& entry, std::string& error) {
  if (RunSteps(entry, StepsForward(entry, LookAt(entry), false), {}, error)) return true;
  // The undo's own calls may change errno; the caller gets the value of the step that failed
  // first.
  const int failure = errno;
  std::string undo_error;
  RunSteps(entry, StepsBackward(entry, LookAt(entry), false), {}, undo_error);
  errno = failure;
  return false;
}

// dir_ is declared before path_ and so is initialized first; path_ has to use the member, since
// the parameter has been moved from.
Journal::Journal(std::string dir, std::string file_name)
    : dir_(std::move(dir)), path_(ResolveEntry(dir_, file_name)) {}

// Tells that the unit's line is in the journal, not that its entries have been carried out; after
// Load, Redo may still have work for it.
bool Journal::Done(std::string_view unit) const {
  return std::any_of(units_.begin(), units_.end(),
                     [&](const JournalUnit& done) { return done.name == unit; });
}

bool Journal::Load(std::string& error) {
  units_.clear();
  earlier_version_ = false;
  whole_bytes_ = 0;
  rolling_back_ = false;
  // A missing file is success with exists_ false, the normal start of a fresh run. Other failures
  // to open are errors, since treating an unreadable journal as absent would let AppendLine
  // truncate it.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  exists_ = fd >= 0;
  if (!exists_) {
    if (errno == ENOENT) return true;
    error = "cannot read " + path_ + ": " + ErrorText();
    return false;
  }
  std::string text;
  char block[8192];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
  const int read_errno = errno;
  ::close(fd);
  if (got < 0) {
    errno = read_errno;
    error = "cannot read " + path_ + ": " + ErrorText();
    return false;
  }
  const std::size_t header_end = text.find('\n');
  // Without a line end the text may be a header cut short by a kill: "ORVBB", or an empty file, is
  // accepted as a journal with no units. AppendLine then cuts it to zero bytes and writes the
  // header again.
  if (header_end == std::string::npos ? !std::string_view(kHeader).starts_with(text)
                                      : std::string_view(text).substr(0, header_end) != kHeader) {
    // The program's name is taken from the journal's: ORVPACK.JNL gives "orvpack".
    std::string name = std::filesystem::path(path_).stem().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    earlier_version_ = true;
    error = path_ + " was left by an interrupted run of an earlier version; finish it with that " +
            "version of " + name + ", then run this one";
    return false;
  }
  // A line cut short by a kill counts as not written; the next line is
  // written in its place.
  whole_bytes_ = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  text.resize(whole_bytes_);
  // The text now ends with a line end or is empty, so each find succeeds. With no header line,
  // header_end + 1 wraps round to 0 and the loop does not run.
  for (std::size_t start = header_end + 1; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (line == kRollBackUnit) {
      rolling_back_ = true;
      continue;
    }
    JournalUnit unit;
    if (!ParseLine(line, dir_, unit, error)) {
      error = path_ + ": " + error;
      return false;
    }
    units_.push_back(std::move(unit));
  }
  return true;
}

// Looks through the preceding units and the preceding entries of the same unit. If units 0 and 2
// both keep a file as A.BAK, unit 2 gets true and leaves the older version alone. Callers test for
// an empty keep_as first, as two entries that keep nothing would otherwise match.
bool Journal::KeptEarlier(std::size_t unit, std::size_t entry) const {
  const std::string& keep_as = units_[unit].entries[entry].keep_as;
  for (std::size_t u = 0; u <= unit; ++u) {
    const std::size_t end = u == unit ? entry : units_[u].entries.size();
    for (std::size_t e = 0; e < end; ++e) {
      if (units_[u].entries[e].keep_as == keep_as) return true;
    }
  }
  return false;
}

bool Journal::Run(const JournalEntry& entry, const std::vector<Step>& steps,
                  std::string& error) const {
  return RunSteps(entry, steps, remover_, error);
}

// LookAt runs just before each entry's steps, because an earlier entry may have changed the same
// files. A false return leaves the units in the journal for the next Redo.
bool Journal::Carry(std::size_t first, std::size_t end, std::string& error,
                    std::size_t* carried) {
  std::set<std::string> dirs;
  for (std::size_t unit = first; unit < end; ++unit) {
    const std::vector<JournalEntry>& entries = units_[unit].entries;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const JournalEntry& entry = entries[e];
      const bool kept_earlier = !entry.keep_as.empty() && KeptEarlier(unit, e);
      if (!Run(entry, StepsForward(entry, LookAt(entry), kept_earlier), error)) return false;
      dirs.insert(DirectoryOf(entry.target));
    }
    if (carried != nullptr) ++*carried;
  }
  // Collected in a set, so a directory with many changed entries is synced once. A failure here
  // comes after `carried` has counted the units.
  for (const std::string& dir : dirs) {
    if (!SyncDirectory(dir)) {
      error = "cannot sync " + dir + ": " + ErrorText();
      return false;
    }
  }
  return true;
}

bool Journal::Redo(std::string& error) { return Carry(0, units_.size(), error); }

bool Journal::Append(std::span<const JournalUnit> units,
                     const std::set<std::string>& dirs_to_sync, std::string& error) {
  // All lines are built before the file is touched, so a name that cannot be written leaves the
  // journal unchanged.
  std::string lines;
  for (const JournalUnit& unit : units) {
    std::vector<std::string> fields = {unit.name, unit.note};
    for (const JournalEntry& entry : unit.entries) {
      fields.insert(fields.end(), {std::string(1, static_cast<char>(entry.kind)),
                                   RelativeTo(dir_, entry.staged), RelativeTo(dir_, entry.target),
                                   RelativeTo(dir_, entry.keep_as)});
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!Printable(fields[i])) {
        error = "the name " + fields[i] + " holds a tab or a line end";
        return false;
      }
      lines += (i == 0 ? "" : std::string(1, kSeparator)) + fields[i];
    }
    lines += '\n';
  }
  return AppendLine(lines, dirs_to_sync, error);
}

bool Journal::AppendLine(const std::string& line, const std::set<std::string>& dirs_to_sync,
                         std::string& error) {
  // A new journal takes the owner and mode of its directory's files (taken
  // before it exists).
  const FileOwnership model = exists_ ? FileOwnership{} : OwnershipForNewFileIn(dir_);
  int fd = -1;
  // An existing journal gains no directory entry, so its path is passed as empty; only a new one
  // is announced.
  ChangeEntries({}, exists_ ? std::string() : path_, [&] {
    // A journal this one did not load holds nothing of its units.
    const int truncate = exists_ ? 0 : O_TRUNC;
    return (fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | truncate | O_CLOEXEC,
                        0600)) >= 0;
  });
  if (fd < 0) {
    error = "cannot write " + path_ + ": " + ErrorText();
    return false;
  }
  if (!exists_) ApplyOwnership(fd, model);
  // The staged files' names, and a new journal's own, reach the disk before
  // the line that names them: one sync per directory.
  std::set<std::string> dirs = dirs_to_sync;
  if (!exists_) dirs.insert(dir_);
  for (const std::string& dir : dirs) {
    if (!SyncDirectory(dir)) {
      error = "cannot sync " + dir + ": " + ErrorText();
      ::close(fd);
      if (!exists_) dos::RemoveFile(path_);
      return false;
    }
  }
  // Bytes past whole_bytes_ are a line cut short. With 57 whole bytes and a file of 69, the file
  // is cut back to 57; otherwise the new line would be joined to the fragment and both would read
  // as one damaged line.
  off_t before = ::lseek(fd, 0, SEEK_END);
  if (before > whole_bytes_) {
    before = ::ftruncate(fd, whole_bytes_) == 0 ? whole_bytes_ : -1;
  }
  // An empty file gets header and line in one write. The header takes 17 bytes with its line end,
  // so a first line of 40 bytes makes whole_bytes_ 57.
  const std::string text = before == 0 ? std::string(kHeader) + "\n" + line : line;
  // A partial write counts as a failure, and so does a failed fsync: no entry may be carried out
  // before its line is known to be on the disk.
  const bool written = before >= 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  const int write_errno = errno;
  // A line that did not reach the disk whole must not count, nor make the
  // next line part of it.
  if (!written && before >= 0) static_cast<void>(::ftruncate(fd, before));
  ::close(fd);
  if (!written) {
    errno = write_errno;
    error = "cannot write " + path_ + ": " + ErrorText();
    if (!exists_) dos::RemoveFile(path_);
    return false;
  }
  // Set only after the fsync, so that a failed first append leaves the object as if no journal had
  // been started.
  exists_ = true;
  whole_bytes_ = before + static_cast<off_t>(text.size());
  return true;
}

bool Journal::Commit(std::span<const JournalUnit> units, std::string& error,
                     std::size_t* carried) {
  if (carried != nullptr) *carried = 0;
  // Grouping by directory lets the number of files in each one choose the sync: three files cost
  // three file syncs and one directory sync, eight cost one sync of the file system.
  std::map<std::string, std::vector<std::string>> staged_in;  // by directory
  for (const JournalUnit& unit : units) {
    for (const JournalEntry& entry : unit.entries) {
      if (!CheckEntry(entry, dir_, error)) return false;
      if (entry.kind == ChangeKind::kDelete) continue;
      staged_in[DirectoryOf(entry.staged)].push_back(entry.staged);
    }
    if (!Printable(unit.name) || !Printable(unit.note) || unit.name == kRollBackUnit) {
      error = "the unit " + unit.name + " cannot be journaled";
      return false;
    }
  }
  std::set<std::string> dirs_to_sync;
  for (const auto& [dir, files] : staged_in) {
    if (files.size() >= kFilesForOneSync) {
      // Files and names at once, for every one of them.
      if (!SyncFileSystem(dir)) {
        error = "cannot write the new files in " + dir + " to disk: " + ErrorText();
        return false;
      }
      continue;
    }
    for (const std::string& file : files) {
      if (!SyncFile(file)) {
        error = "cannot write " + file + " to disk: " + ErrorText();
        return false;
      }
    }
    // The directory itself is synced in AppendLine, after its files and before the line.
    // Directories handled by the file system sync are left out.
    dirs_to_sync.insert(dir);
  }
  // Up to here no target has changed, so a failure needs no undo. The units join units_ only once
  // their lines are durable, and Carry starts at the first new one while KeptEarlier still sees
  // the older ones.
  if (!Append(units, dirs_to_sync, error)) return false;
  const std::size_t first = units_.size();
  units_.insert(units_.end(), units.begin(), units.end());
  return Carry(first, units_.size(), error, carried);
}

bool Journal::Undo(std::string& error) {
  std::set<std::string> dirs;
  // Testing before decrementing lets an unsigned index run down to 0 without wrapping. Newest
  // first matters where a file was changed twice: the oldest entry holds the original version and
  // has to act last.
  for (std::size_t unit = units_.size(); unit-- > 0;) {
    const std::vector<JournalEntry>& entries = units_[unit].entries;
    for (std::size_t e = entries.size(); e-- > 0;) {
      const JournalEntry& entry = entries[e];
      const bool kept_earlier = !entry.keep_as.empty() && KeptEarlier(unit, e);
      if (!Run(entry, StepsBackward(entry, LookAt(entry), kept_earlier), error)) return false;
      dirs.insert(DirectoryOf(entry.target));
    }
  }
  // The restored names must reach the disk before the journal goes; otherwise a crash could leave
  // a half-undone change with no record of it.
  for (const std::string& dir : dirs) {
    if (!SyncDirectory(dir)) {
      error = "cannot sync " + dir + ": " + ErrorText();
      return false;
    }
  }
  return Remove(error);
}

bool Journal::RollBack(std::string& error) {
  if (!exists_) return true;
  // The mark is written before the first undo step, so that a run after a kill knows to go on
  // undoing instead of redoing. A journal loaded with the mark does not get a second one.
  if (!rolling_back_) {
    if (!AppendLine(std::string(kRollBackUnit) + "\n", {}, error)) return false;
    rolling_back_ = true;
  }
  return Undo(error);
}

// After this an Undo finds no previous version to put back, so it belongs after the point where
// the changes are final.
bool Journal::DropKept(std::string& error) {
  std::set<std::string> dirs;
  for (const JournalUnit& unit : units_) {
    for (const JournalEntry& entry : unit.entries) {
      if (entry.keep_as.empty()) continue;
      if (!RemoveFile(entry.keep_as, remover_, error)) return false;
      dirs.insert(DirectoryOf(entry.keep_as));
    }
  }
  for (const std::string& dir : dirs) {
    if (!SyncDirectory(dir)) {
      error = "cannot sync " + dir + ": " + ErrorText();
      return false;
    }
  }
  return true;
}

bool Journal::Remove(std::string& error, RemovalSync sync) {
  // Deletes the file before clearing the state, so a failure leaves the units loaded. After
  // success the object is ready for a new Commit, which creates the file again.
  if (!RemoveFile(path_, {}, error) || (sync == RemovalSync::kNow && !SyncDirectory(dir_))) {
    error = "cannot remove " + path_ + ": " + ErrorText();
    return false;
  }
  exists_ = false;
  rolling_back_ = false;
  whole_bytes_ = 0;
  units_.clear();
  return true;
}

}  // namespace dos
