/*
 * Turns a converter's units of work into journal lines and keeps the old versions that a rollback
 * needs. Commit and both forms of PutInPlace build their lines through LineOf, which must look at
 * the targets before the renames happen. Resume comes before new work and Finish after all of it,
 * since Finish gives up the means of going back.
 */
#include "common/journal.h"

#include <filesystem>

#include "common/files.h"

namespace convert {

namespace {

// Where the previous version of `path` is kept until the run is complete:
// ".NAME.<program>.old".
std::string KeptPathOf(const std::string& path, const std::string& program) {
  // For program UP33TO40, "MWORK/A.DAT" is kept as "MWORK/.A.DAT.UP33TO40.old", in the same
  // directory as the file.
  const std::filesystem::path file(path);
  std::string kept = ".";
  kept += file.filename().string();
  kept += '.';
  kept += program;
  kept += ".old";
  return (file.parent_path() / kept).string();
}

}  // namespace

Journal::Journal(const std::string& mwork, std::string_view program)
    : program_(program), journal_(mwork, std::string(program) + ".JNL") {}

bool Journal::Resume(std::string& error) {
  if (!journal_.Load(error)) return true;
  if (journal_.RollingBack()) {
    // A run interrupted with Ctrl-C was killed while it put the files back:
    // that is finished first, and then the conversion starts afresh.
    journal_.RollBack(error);
    // False sends the caller on to judge the release afresh, as if no journal had been found.
    return false;
  }
  journal_.Redo(error);
  return journal_.Exists();
}

dos::JournalUnit Journal::LineOf(std::string_view unit, const std::vector<Rename>& renames,
                                 const std::vector<std::string>& deletions) const {
  dos::JournalUnit line{std::string(unit), {}, {}};
  for (const Rename& rename : renames) {
    // A target that exists needs a kept path for its old version; a new one has nothing to put
    // back, so its kept path stays empty.
    if (FileLength(rename.target) >= 0) {
      line.entries.push_back({dos::ChangeKind::kReplace, rename.staged, rename.target,
                              KeptPathOf(rename.target, program_)});
    } else {
      line.entries.push_back({dos::ChangeKind::kCreate, rename.staged, rename.target, {}});
    }
  }
  for (const std::string& path : deletions) {
    line.entries.push_back({dos::ChangeKind::kDelete, {}, path, KeptPathOf(path, program_)});
  }
  return line;
}

bool Journal::Commit(std::string_view unit, const std::vector<Rename>& renames,
                     const std::vector<std::string>& deletions, std::string& error) {
  return journal_.Commit(LineOf(unit, renames, deletions), error);
}

bool Journal::PutInPlace(std::string_view unit, const std::vector<Replacement>& replacements,
                         const std::vector<std::string>& deletions, std::string& error) {
  return PutInPlace({{std::string(unit), replacements, deletions}}, error);
}

bool Journal::PutInPlace(const std::vector<Unit>& units, std::string& error) {
  std::vector<dos::JournalUnit> lines;
  for (const Unit& unit : units) {
    std::vector<Rename> renames;
    for (const Replacement& replacement : unit.replacements) {
      renames.push_back({replacement.file.TemporaryPath(), replacement.target});
    }
    lines.push_back(LineOf(unit.name, renames, unit.deletions));
  }
  const bool committed = journal_.Commit(lines, error);
  for (const Unit& unit : units) {
    // Done decides here, not `committed`: a commit can fail at a rename after its line is written,
    // and the staged files must then outlive their replacements for the next run. Units without a
    // line keep ownership of their temporary files.
    if (!Done(unit.name)) continue;
    for (const Replacement& replacement : unit.replacements) replacement.file.Release();
  }
  return committed;
}

bool Journal::Finish(std::string& error) {
  // The journal goes last, so that a stop in between still leaves the record of the kept versions.
  // With no journal there is nothing to do, which counts as success.
  return !journal_.Exists() || (journal_.DropKept(error) && journal_.Remove(error));
}

}  // namespace convert
