// A group of files repaired together, put in place under the journal
// MWORK\ORVCHECK.JNL (dos/journal.h). The files the repairs read and change
// are held deny-write for the whole batch, so that no node changes them
// meanwhile (a file a node holds makes the batch give up before anything is
// written). Every new version and every side file is written completely
// beside its file under a temporary name (dos::FileReplacement); the
// journal's unit names each of them, the file it replaces and the backup
// name that keeps the previous version. Once every new file is in place the
// journal is removed.
//
// A run killed before the journal's line is complete leaves only temporary
// files, which the next --fix removes (their process is gone): the files are
// as they were and the repair is done again. A run killed later leaves the
// journal: the next --fix puts the listed files in place before anything
// else (FinishInterruptedRepairs). Each file of a batch is sound on its own,
// so a batch that is only partly in place is found and repaired again.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check_files.h"
#include "dos/file_replacement.h"
#include "installation/installation.h"
#include "report.h"
#include "shared_file.h"

class RepairBatch {
 public:
  // A batch of repairs to files of `installation`, whose journal is in its
  // MWORK.
  explicit RepairBatch(const installation::Installation& installation)
      : installation_(installation) {}

  // Opens `file` deny-write for the batch. Nothing when a node holds it or
  // it cannot be read; a missing file gives a closed file.
  SharedFile* Hold(const CheckedFile& file);

  // Starts the new version of `file`; its previous version is kept under the
  // backup name. Write the new bytes to the returned replacement; nullptr
  // when it cannot be created.
  dos::FileReplacement* Replace(const CheckedFile& file);
  // The side file beside `file` that takes `bytes`. False when a side file
  // of that name already holds other bytes (it is never overwritten).
  bool AddSideFile(const CheckedFile& file, const std::string& bytes);

  // Puts everything in place; false with `error` set when it could not (the
  // files are then each either as they were or repaired). Reports every
  // kept backup.
  bool Commit(Report& report, std::string& error);

 private:
  struct Entry {
    CheckedFile file;
    std::optional<CheckedFile> backup;  // none for a new side file
    std::unique_ptr<dos::FileReplacement> replacement;
  };
  const installation::Installation& installation_;
  std::vector<std::unique_ptr<SharedFile>> held_;
  std::vector<Entry> entries_;
};

// The side file and backup of `file`: MWORK\M0003.PT# and MWORK\M0003.PT~
// for MWORK\M0003.PTR.
CheckedFile SideFile(const CheckedFile& file);
CheckedFile BackupFile(const CheckedFile& file);

// The temporary files that the journals in MWORK (of an unfinished --fix,
// pack or conversion) name, as labels ("MWORK/.M0003.IDX.123.0.tmp"): the
// next run of their program puts them in place, so they are not stale.
std::set<std::string> JournalTemporaries(const installation::Installation& installation);

// Puts in place the files of a run that was interrupted after its journal's
// line was complete; a journal without one is removed (nothing had been
// renamed). Reports what it did. False with `error` when the journal cannot
// be read or a rename failed (the journal stays).
bool FinishInterruptedRepairs(const installation::Installation& installation, Report& report,
                              std::string& error);

// True when MWORK\ORVCHECK.JNL exists.
bool RepairJournalExists(const installation::Installation& installation);
