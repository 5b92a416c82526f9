// The journal of a converter run, MWORK\<PROGRAM>.JNL (dos/journal.h): one
// line per unit of work that is complete (a conference, a file, a step),
// naming the staged new files it puts in place and the files it deletes.
// A run killed at any instant leaves either no line for a unit (its staged
// files are written again) or a line whose changes the next run finishes
// before it does anything else.
//
// The previous version of every replaced or deleted file is kept under a
// second name (".NAME.<program>.old") until the run is complete, so that
// Ctrl-C can put every file back as it was. Each converter has its own
// names, so that a version another converter left behind is never taken for
// this run's; a kept version that no line of this journal accounts for
// (left by a run whose journal is gone) is stale and replaced, never put
// back.
//
// The journal stays while the conversion is unfinished (killed or stopped
// by a problem), so that the next run does exactly the units not yet done;
// a complete run removes it with the kept versions, an interrupted one
// after putting the files back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/file_replacement.h"
#include "dos/journal.h"

namespace convert {

struct Rename {
  std::string staged;  // the complete new version
  std::string target;  // the file it replaces
};

struct Replacement {
  dos::FileReplacement& file;  // prepared (written out and closed)
  std::string target;          // the file it replaces
};

class Journal {
 public:
  // `mwork` is the host directory that holds the journal.
  Journal(const std::string& mwork, std::string_view program);

  // Reads a journal left by an earlier run and finishes its units (or, when
  // that run was putting its changes back, finishes that and removes the
  // journal). False when there is none left; `error` is set when it exists
  // but cannot be read or finished.
  bool Resume(std::string& error);
  bool Done(std::string_view unit) const { return journal_.Done(unit); }

  // Makes the unit's line durable, then renames and deletes. False with
  // `error` when the line cannot be written (nothing changed) or a rename
  // or deletion failed (the next run retries it).
  bool Commit(std::string_view unit, const std::vector<Rename>& renames,
              const std::vector<std::string>& deletions, std::string& error);
  // Commit with prepared replacements as the staged files. Once the line is
  // written their temporary files are the journal's: released, so that
  // dropping a replacement never removes what a later run must rename.
  bool PutInPlace(std::string_view unit, const std::vector<Replacement>& replacements,
                  const std::vector<std::string>& deletions, std::string& error);

  // Several units of prepared replacements put in place together, as
  // PutInPlace does one: their files synced once for all, their lines
  // written at once.
  struct Unit {
    std::string name;
    std::vector<Replacement> replacements;
    std::vector<std::string> deletions;
  };
  bool PutInPlace(const std::vector<Unit>& units, std::string& error);

  // Removes the kept versions and the journal after a complete run.
  bool Finish(std::string& error);

  // Puts back every file the journal's lines changed (newest first) and
  // removes the journal: the installation is as it was before the
  // conversion started. A kill meanwhile is finished by the next Resume.
  bool RollBack(std::string& error) { return journal_.RollBack(error); }

  const std::string& Path() const { return journal_.Path(); }

 private:
  dos::JournalUnit LineOf(std::string_view unit, const std::vector<Rename>& renames,
                          const std::vector<std::string>& deletions) const;

  std::string program_;  // "UP4XTO50": part of the kept versions' names
  dos::Journal journal_;
};

}  // namespace convert
