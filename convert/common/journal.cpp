#include "common/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/files.h"
#include "dos/file_ownership.h"
#include "dos/file_replacement.h"

namespace convert {

namespace {

// Line layout: the unit, then "R" or "N" staged target and "D" path
// entries, all separated by tabs.
constexpr char kSeparator = '\t';
// The line that says the run is putting every change back.
constexpr const char* kRollBackUnit = "*roll back*";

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

std::string DirectoryOf(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A staged file is a temporary file of its target, beside it
// (".M0001.PTR.<pid>.<n>.tmp", the name dos::FileReplacement gives). A
// journal line naming anything else (a damaged journal) is not followed.
bool IsStagedFor(const std::string& staged, const std::string& target) {
  const std::filesystem::path staged_path(staged), target_path(target);
  return staged_path.parent_path() == target_path.parent_path() &&
         dos::TemporaryNameOwner(staged_path.filename().string(),
                                 target_path.filename().string())
             .has_value();
}

// Where the previous version of `path` is kept until the run is complete
// (a second name of the same file, so no data is copied):
// ".NAME.<program>.old". Each converter has its own names, so that a version
// another converter left behind is never taken for this run's.
std::string KeptPathOf(const std::string& path, const std::string& program) {
  const std::filesystem::path file(path);
  return (file.parent_path() / ("." + file.filename().string() + "." + program + ".old"))
      .string();
}

// The journal names files relative to its own directory ("M0001.PTR",
// "../NWORK/MAIN.MNU"), so that it holds the same lines wherever the
// installation lies on the host.
std::string RelativeTo(const std::string& dir, const std::string& path) {
  return std::filesystem::path(path).lexically_relative(dir).string();
}

std::string InDirectory(const std::string& dir, const std::string& relative) {
  return (std::filesystem::path(dir) / relative).lexically_normal().string();
}

}  // namespace

// One change of a line: "R" staged target (a new version of an existing
// file), "N" staged target (a file that did not exist), "D" path.
struct Change {
  char kind = 0;
  std::string first;   // staged file (R, N) or the file deleted (D)
  std::string second;  // target (R, N)
};

namespace {

// The changes of a line, checked: a staged file lies beside its target and
// is named after it, a deletion stays inside `dir`. False (with `error`)
// for a line naming anything else: a damaged journal is not followed.
bool ParseChanges(const std::vector<std::string>& fields, const std::string& dir,
                  std::vector<Change>& changes, std::string& error) {
  const auto at = [&](std::size_t i) { return InDirectory(dir, fields[i]); };
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string& kind = fields[i];
    if ((kind == "R" || kind == "N") && i + 2 < fields.size()) {
      if (!IsStagedFor(at(i + 1), at(i + 2))) {
        error = "the journal names " + fields[i + 1] + " as a new version of " + fields[i + 2];
        return false;
      }
      changes.push_back({kind[0], at(i + 1), at(i + 2)});
      i += 2;
    } else if (kind == "D" && i + 1 < fields.size()) {
      if (std::filesystem::path(at(i + 1)).parent_path() != std::filesystem::path(dir)) {
        error = "the journal names " + fields[i + 1] + " for deletion, outside " + dir;
        return false;
      }
      changes.push_back({'D', at(i + 1), {}});
      i += 1;
    } else {
      error = "the journal holds a damaged line";
      return false;
    }
  }
  return true;
}

bool RenameEntry(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = "cannot rename " + from + " to " + to + ": " + SystemErrorText();
  return false;
}

bool RemoveEntry(const std::string& path, std::string& error) {
  if (!Exists(path) || std::remove(path.c_str()) == 0) return true;
  error = "cannot delete " + path + ": " + SystemErrorText();
  return false;
}

// Makes a change happen; whatever is done already is skipped, so that a
// line can be finished any number of times. The previous version of a
// replaced or deleted file is kept under its kept name.
bool Forward(const Change& change, const std::string& program, std::string& error) {
  switch (change.kind) {
    case 'R': {
      if (!Exists(change.first)) return true;
      const std::string kept = KeptPathOf(change.second, program);
      // Without hard links the old version cannot be kept; the change
      // still happens, only Ctrl-C can then not undo it.
      if (!Exists(kept) && Exists(change.second)) ::link(change.second.c_str(), kept.c_str());
      return RenameEntry(change.first, change.second, error);
    }
    case 'N':
      return !Exists(change.first) || RenameEntry(change.first, change.second, error);
    default:
      return !Exists(change.first) ||
             RenameEntry(change.first, KeptPathOf(change.first, program), error);
  }
}

// Undoes a change; false with `error` when the previous version is not
// there to put back.
bool Backward(const Change& change, const std::string& program, std::string& error) {
  switch (change.kind) {
    case 'R': {
      const std::string kept = KeptPathOf(change.second, program);
      if (Exists(change.first)) return RemoveEntry(change.first, error) && RemoveEntry(kept, error);
      if (Exists(kept)) return RenameEntry(kept, change.second, error);
      error = "the previous " + change.second + " was not kept";
      return false;
    }
    case 'N':
      return RemoveEntry(change.first, error) && RemoveEntry(change.second, error);
    default: {
      const std::string kept = KeptPathOf(change.first, program);
      return !Exists(kept) || RenameEntry(kept, change.first, error);
    }
  }
}

// The kept versions are no longer needed once the run is complete.
bool DropKept(const Change& change, const std::string& program, std::string& error) {
  switch (change.kind) {
    case 'R': return RemoveEntry(KeptPathOf(change.second, program), error);
    case 'N': return true;
    default: return RemoveEntry(KeptPathOf(change.first, program), error);
  }
}

// The file a change replaces or deletes.
const std::string& ChangedFile(const Change& change) {
  return change.kind == 'D' ? change.first : change.second;
}

bool SyncDirectories(const std::vector<Change>& changes, std::string& error) {
  std::set<std::string> dirs;
  for (const Change& change : changes) {
    dirs.insert(DirectoryOf(change.second.empty() ? change.first : change.second));
  }
  for (const std::string& dir : dirs) {
    if (!dos::SyncDirectory(dir)) {
      error = "cannot sync " + dir + ": " + SystemErrorText();
      return false;
    }
  }
  return true;
}

// The staged files' data reaches the disk before the line that names them:
// one pass per file system they lie on.
bool SyncStaged(const std::vector<Change>& changes, std::string& error) {
  std::set<std::string> dirs;
  for (const Change& change : changes) {
    if (change.kind != 'D') dirs.insert(DirectoryOf(change.first));
  }
  for (const std::string& dir : dirs) {
    if (!dos::SyncFileSystem(dir)) {
      error = "cannot sync " + dir + ": " + SystemErrorText();
      return false;
    }
  }
  return true;
}

bool Printable(std::string_view text) {
  return text.find(kSeparator) == std::string_view::npos &&
         text.find('\n') == std::string_view::npos;
}

}  // namespace

Journal::Journal(const std::string& mwork, std::string_view program)
    : dir_(mwork), path_(PathIn(mwork, std::string(program) + ".JNL")), program_(program) {}

bool Journal::ReadLines(std::string& error) {
  lines_.clear();
  InputFile file;
  if (!file.Open(path_)) return false;
  exists_ = true;
  std::string text(static_cast<std::size_t>(file.Length()), '\0');
  if (!file.Read(text.data(), text.size())) {
    error = "cannot read " + path_;
    return true;
  }
  file.Close();
  // A line cut short by a kill is dropped, so that the next line starts
  // where it belongs.
  const std::size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  if (whole < text.size()) {
    if (::truncate(path_.c_str(), static_cast<off_t>(whole)) != 0) {
      error = "cannot repair " + path_ + ": " + SystemErrorText();
      return true;
    }
    text.resize(whole);
  }
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines_.push_back(Fields(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return true;
}

bool Journal::Resume(std::string& error) {
  if (!ReadLines(error) || !error.empty()) return exists_;
  const bool rolling_back = std::any_of(lines_.begin(), lines_.end(), [](const auto& fields) {
    return fields.front() == kRollBackUnit;
  });
  if (rolling_back) {
    // A run interrupted with Ctrl-C was killed while it put the files back:
    // that is finished first, and then the conversion starts afresh.
    if (!UndoLines(error)) return true;
    return false;
  }
  for (const std::vector<std::string>& fields : lines_) {
    std::vector<Change> changes;
    if (!ParseChanges(fields, dir_, changes, error)) return true;
    for (const Change& change : changes) {
      if (!Forward(change, program_, error)) return true;
    }
    if (!SyncDirectories(changes, error)) return true;
    done_.insert(fields.front());
  }
  return true;
}

bool Journal::Append(const std::vector<std::string>& fields, std::string& error) {
  std::string line;
  for (const std::string& field : fields) {
    if (!Printable(field)) {
      error = "the file name " + field + " holds a tab or a line end";
      return false;
    }
    line += (line.empty() ? "" : std::string(1, kSeparator)) + field;
  }
  line += '\n';
  // A new journal takes the owner and mode of MWORK's files (taken before
  // it exists).
  const dos::FileOwnership model = dos::OwnershipForNewFileIn(dir_);
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && !exists_) dos::ApplyOwnership(fd, model);
  if (fd < 0) {
    error = "cannot write " + path_ + ": " + SystemErrorText();
    return false;
  }
  const off_t before = ::lseek(fd, 0, SEEK_END);
  const bool written = before >= 0 &&
                       ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                       ::fsync(fd) == 0;
  const int write_errno = errno;
  // A line that did not reach the disk whole must not count, nor make the
  // next line part of it.
  if (!written && before >= 0) ::ftruncate(fd, before);
  ::close(fd);
  if (!written || (!exists_ && !dos::SyncDirectory(dir_))) {
    errno = write_errno;
    error = "cannot write " + path_ + ": " + SystemErrorText();
    if (!exists_) std::remove(path_.c_str());
    return false;
  }
  exists_ = true;
  lines_.push_back(fields);
  return true;
}

bool Journal::Commit(std::string_view unit, const std::vector<Rename>& renames,
                     const std::vector<std::string>& deletions, std::string& error) {
  std::vector<std::string> fields = {std::string(unit)};
  for (const Rename& rename : renames) {
    const std::string kind = convert::Exists(rename.target) ? "R" : "N";
    fields.insert(fields.end(),
                  {kind, RelativeTo(dir_, rename.staged), RelativeTo(dir_, rename.target)});
  }
  for (const std::string& path : deletions) {
    fields.insert(fields.end(), {"D", RelativeTo(dir_, path)});
  }
  std::vector<Change> changes;
  if (!ParseChanges(fields, dir_, changes, error) || !DropStaleKept(changes, error) ||
      !SyncStaged(changes, error) || !Append(fields, error)) {
    return false;
  }
  done_.insert(std::string(unit));
  for (const Change& change : changes) {
    if (!Forward(change, program_, error)) return false;
  }
  return SyncDirectories(changes, error);
}

bool Journal::PutInPlace(std::string_view unit, const std::vector<Replacement>& replacements,
                         const std::vector<std::string>& deletions, std::string& error) {
  std::vector<Rename> renames;
  for (const Replacement& replacement : replacements) {
    renames.push_back({replacement.file.TemporaryPath(), replacement.target});
  }
  const bool committed = Commit(unit, renames, deletions, error);
  if (Done(unit)) {
    for (const Replacement& replacement : replacements) replacement.file.Release();
  }
  return committed;
}

bool Journal::Finish(std::string& error) {
  if (!exists_) return true;
  std::vector<Change> all;
  for (const std::vector<std::string>& fields : lines_) {
    std::vector<Change> changes;
    if (!ParseChanges(fields, dir_, changes, error)) return false;
    all.insert(all.end(), changes.begin(), changes.end());
  }
  for (const Change& change : all) {
    if (!DropKept(change, program_, error)) return false;
  }
  if (!SyncDirectories(all, error)) return false;
  return RemoveJournal(error);
}

bool Journal::RollBack(std::string& error) {
  if (!exists_) return true;
  return Append({kRollBackUnit}, error) && UndoLines(error);
}

bool Journal::UndoLines(std::string& error) {
  std::vector<Change> all;
  for (const std::vector<std::string>& fields : lines_) {
    if (fields.front() == kRollBackUnit) continue;
    std::vector<Change> changes;
    if (!ParseChanges(fields, dir_, changes, error)) return false;
    all.insert(all.end(), changes.begin(), changes.end());
  }
  for (auto change = all.rbegin(); change != all.rend(); ++change) {
    if (!Backward(*change, program_, error)) return false;
  }
  return SyncDirectories(all, error) && RemoveJournal(error);
}

bool Journal::DropStaleKept(const std::vector<Change>& changes, std::string& error) const {
  std::set<std::string> named;
  for (const std::vector<std::string>& fields : lines_) {
    std::vector<Change> earlier;
    if (!ParseChanges(fields, dir_, earlier, error)) return false;
    for (const Change& change : earlier) named.insert(ChangedFile(change));
  }
  for (const Change& change : changes) {
    if (change.kind == 'N' || named.count(ChangedFile(change)) != 0) continue;
    if (!RemoveEntry(KeptPathOf(ChangedFile(change), program_), error)) return false;
  }
  return true;
}

bool Journal::RemoveJournal(std::string& error) {
  if (std::remove(path_.c_str()) != 0 || !dos::SyncDirectory(dir_)) {
    error = "cannot remove " + path_ + ": " + SystemErrorText();
    return false;
  }
  exists_ = false;
  done_.clear();
  lines_.clear();
  return true;
}

}  // namespace convert
