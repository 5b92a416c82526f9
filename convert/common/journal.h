// The journal of a converter run, MWORK\<PROGRAM>.JNL: one line per unit of
// work that is complete (a conference, a file, a step). A unit's new files
// are written whole and synced under staged names first; then its line,
// naming the renames and deletions that put it in place, is appended and
// synced; only then are the files renamed and deleted. A run killed at any
// instant therefore leaves either no line (the old files are untouched; the
// staged ones are written again) or a line whose renames and deletions the
// next run finishes before it does anything else. A line is valid only
// with its line end, so a line cut short by a kill counts as not written.
//
// The previous version of every replaced or deleted file is kept under a
// second name (".NAME.<program>.old", a hard link: no data is copied) until
// the run is complete, so that Ctrl-C can put every file back as it was. A
// kept version that no line of this journal accounts for (left by a run
// whose journal is gone) is stale and replaced, never put back.
//
// The journal stays while the conversion is unfinished (killed or stopped
// by a problem), so that the next run does exactly the units not yet done;
// a complete run removes it with the kept versions, an interrupted one
// after putting the files back.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_replacement.h"

namespace convert {

struct Rename {
  std::string staged;  // the complete new version
  std::string target;  // the file it replaces
};

struct Change;

struct Replacement {
  dos::FileReplacement& file;  // prepared (written out and closed)
  std::string target;          // the file it replaces
};

class Journal {
 public:
  // `mwork` is the host directory that holds the journal.
  Journal(const std::string& mwork, std::string_view program);

  // Reads a journal left by an earlier run and finishes the renames and
  // deletions of its lines (or, when that run was putting its changes back,
  // finishes that and removes the journal). False when there is none left;
  // `error` is set when it exists but cannot be read or finished.
  bool Resume(std::string& error);
  bool Exists() const { return exists_; }
  bool Done(std::string_view unit) const { return done_.count(std::string(unit)) != 0; }

  // Syncs the staged files, makes the unit's line durable, then renames
  // and deletes. False with `error` when the line cannot be written
  // (nothing changed) or a rename or deletion failed (the next run retries
  // it).
  bool Commit(std::string_view unit, const std::vector<Rename>& renames,
              const std::vector<std::string>& deletions, std::string& error);
  // Commit with prepared replacements as the staged files. Once the line is
  // written their temporary files are the journal's: released, so that
  // dropping a replacement never removes what a later run must rename.
  bool PutInPlace(std::string_view unit, const std::vector<Replacement>& replacements,
                  const std::vector<std::string>& deletions, std::string& error);

  // Removes the kept versions and the journal after a complete run.
  bool Finish(std::string& error);

  // Puts back every file the journal's lines changed (newest first) and
  // removes the journal: the installation is as it was before the
  // conversion started. A kill meanwhile is finished by the next Resume.
  bool RollBack(std::string& error);

  const std::string& Path() const { return path_; }

 private:
  bool ReadLines(std::string& error);
  bool Append(const std::vector<std::string>& fields, std::string& error);
  bool UndoLines(std::string& error);
  bool RemoveJournal(std::string& error);
  // Removes the kept versions of the files `changes` replace or delete that
  // no earlier line names: they are not this run's.
  bool DropStaleKept(const std::vector<Change>& changes, std::string& error) const;

  std::string dir_;
  std::string path_;
  std::string program_;  // "UP4XTO50": part of the kept versions' names
  bool exists_ = false;
  std::set<std::string> done_;
  std::vector<std::vector<std::string>> lines_;  // fields of every line
};

}  // namespace convert
