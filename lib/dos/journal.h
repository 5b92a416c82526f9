// The journal: the one way the programs put a group of new files in place so
// that a run killed at any instant leaves every file either as it was or as
// the run meant it to be.
//
// An entry names a staged file (the complete new version, written beside its
// target under a temporary name of dos::FileReplacement), the target it
// replaces and the name that keeps the target's previous version (keep-as:
// a second name of the same file, a hard link, so no data is copied and the
// target's own name never goes missing). An entry may also create a file
// that did not exist, or delete one (keeping it under keep-as).
//
// A unit of work is a group of entries that goes in together. Its durability
// rule: every staged file is forced to the disk (fsync), then every directory
// that holds one, and only then the unit's line is appended to the journal
// and forced to the disk. Then the entries are carried out and every
// directory involved is forced to the disk. Several units may be committed
// together: their files and directories are then forced to the disk once
// for all of them, and their lines go into the journal in one write. Where
// one directory holds kFilesForOneSync staged files or more, one sync of its
// file system (syncfs) stands for their fsyncs and the directory's. A line
// is valid only with its line end, so a line cut short by a kill counts as
// not written: the staged files of that unit are then only temporary files
// of a process that is gone.
//
// Every step is idempotent: what is left to do for an entry follows from
// what is on the disk (StepsForward, StepsBackward), so a line can be carried
// out, or undone, any number of times. Undoing goes newest entry first and
// is itself journaled (a line that says so), so a kill meanwhile is finished
// by the next run.
//
// The journal file holds the header line "ORVBBS JOURNAL 2" and then one
// line per unit: its name, a note for the program (free text), and per entry
// its kind, staged file, target and keep-as, all separated by tabs; paths are
// relative to the journal's directory. A journal without that header was
// written by an earlier version of the programs and is not followed.
//
// Paths are host paths.
#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_replacement.h"

namespace dos {

enum class ChangeKind : char {
  kReplace = 'R',  // the staged file takes the target's name
  kCreate = 'N',   // the same, where there was no target
  kDelete = 'D',   // the target goes
};

struct JournalEntry {
  ChangeKind kind = ChangeKind::kReplace;
  std::string staged;   // the complete new version, beside the target; empty for kDelete
  std::string target;
  std::string keep_as;  // where the previous version stays, beside the target; empty: not kept
};

// What is on the disk for one entry.
struct EntryOnDisk {
  bool staged = false;
  bool target = false;
  bool kept = false;            // keep-as exists
  bool kept_is_target = false;  // keep-as is a second name of the target
};

EntryOnDisk LookAt(const JournalEntry& entry);

enum class Step {
  kDropKept,      // keep-as goes
  kKeepTarget,    // the target gets keep-as as a second name (renamed where there are no links)
  kMoveToKept,    // the target is renamed to keep-as
  kPutInPlace,    // the staged file is renamed to the target
  kRemoveTarget,
  kRemoveStaged,
  kRestoreKept,   // keep-as is renamed back to the target
};

// What is left to do to carry out `entry`, or to undo it, given what is on
// the disk. `kept_earlier`: an earlier entry of the same journal keeps the
// same file under the same keep-as; that version, the oldest, stays and is
// the one an undo puts back.
std::vector<Step> StepsForward(const JournalEntry& entry, const EntryOnDisk& disk,
                               bool kept_earlier);
std::vector<Step> StepsBackward(const JournalEntry& entry, const EntryOnDisk& disk,
                                bool kept_earlier);

// True when `staged` is a temporary file of `target`: beside it and named
// after it (".M0001.PTR.<pid>.<n>.tmp", dos::FileReplacement's names).
bool IsStagedFor(const std::string& staged, const std::string& target);

// Carries out one entry without a journal: the single-file case (a rename is
// atomic on its own). The caller has synced the staged file; the directory
// is not synced here. False with `error` when a step failed; then the target
// and its previous version are where they were.
bool PutInPlace(const JournalEntry& entry, std::string& error);

// From this many staged files in one directory, a commit forces them to
// the disk with one sync of the file system.
inline constexpr std::size_t kFilesForOneSync = 8;

struct JournalUnit {
  std::string name;
  std::string note;  // for the program; no tab, no line end
  std::vector<JournalEntry> entries;
};

class Journal {
 public:
  // The journal `file_name` ("ORVPACK.JNL", in any letter case) in host
  // directory `dir`.
  Journal(std::string dir, std::string file_name);

  // Reads the journal an earlier run left, if any, without changing it; a
  // line cut short by a kill counts as not written. False with `error` when it cannot be read, was written
  // by an earlier version of the programs, or names files that are not its
  // own (a damaged journal is not followed).
  bool Load(std::string& error);
  bool Exists() const { return exists_; }
  // True after a Load that found a journal of an earlier version.
  bool EarlierVersion() const { return earlier_version_; }
  const std::vector<JournalUnit>& Units() const { return units_; }
  bool Done(std::string_view unit) const;
  // True when the run that left it was undoing its changes.
  bool RollingBack() const { return rolling_back_; }

  void SetRemover(FileRemover remover) { remover_ = std::move(remover); }

  // Carries out every loaded unit again (whatever was done is skipped).
  bool Redo(std::string& error);
  // Makes the units durable (see the durability rule above), then carries
  // them out in order. False with `error` when the lines could not be
  // written (nothing changed) or a step failed (the next Redo retries it);
  // `carried` then says how many units were carried out whole.
  bool Commit(std::span<const JournalUnit> units, std::string& error,
              std::size_t* carried = nullptr);
  bool Commit(const JournalUnit& unit, std::string& error) {
    return Commit(std::span<const JournalUnit>(&unit, 1), error);
  }
  // Notes that the run undoes its changes, undoes every unit newest entry
  // first and removes the journal.
  bool RollBack(std::string& error);
  // Removes the previous versions every entry kept.
  bool DropKept(std::string& error);
  // When the removal of a finished journal reaches the disk: at once, or
  // with the next sync of its directory. A removal a crash undoes leaves a
  // journal whose every step is found done when it is redone, so a caller
  // that syncs the directory soon anyway (the next journal's first line,
  // the end of its run) may leave it to that sync.
  enum class RemovalSync { kNow, kWithTheNextSync };
  // Removes the journal (whether loaded or not): its units are finished.
  bool Remove(std::string& error, RemovalSync sync = RemovalSync::kNow);

  const std::string& Path() const { return path_; }

 private:
  bool Append(std::span<const JournalUnit> units, const std::set<std::string>& dirs_to_sync,
              std::string& error);
  bool AppendLine(const std::string& line, const std::set<std::string>& dirs_to_sync,
                  std::string& error);
  // Carries out units [first, end) and then syncs every directory involved
  // once; `carried` counts the units carried out whole.
  bool Carry(std::size_t first, std::size_t end, std::string& error,
             std::size_t* carried = nullptr);
  bool Undo(std::string& error);
  bool KeptEarlier(std::size_t unit, std::size_t entry) const;
  bool Run(const JournalEntry& entry, const std::vector<Step>& steps, std::string& error) const;

  std::string dir_;
  std::string path_;
  bool exists_ = false;
  bool rolling_back_ = false;
  bool earlier_version_ = false;
  long long whole_bytes_ = 0;  // the header and the whole lines: what counts
  std::vector<JournalUnit> units_;
  FileRemover remover_;
};

}  // namespace dos
