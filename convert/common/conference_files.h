// The files of one conference while a converter rewrites it: the old header
// file Mnnnn.PTR (and text file Mnnnn.TXT) are read, the new versions are
// written beside them under temporary names and take the old names only
// when complete and synced, together, under the journal (the journal's unit
// is "conference n").
//
// Stop reports why the conference cannot be converted, removes the partial
// new files and leaves the old ones as they were. The object holds its new
// files until they are in place: it is not copied or moved.
//
// The packer's backup header file Mnnnn.PBR, in the old layout, no longer
// fits the converted conference: it is deleted in the conference's journal
// unit, so that Ctrl-C puts it back with the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/journal.h"
#include "common/progress.h"

namespace convert {

class ConferenceFiles {
 public:
  ConferenceFiles(const std::string& mwork, std::int64_t conference, Journal& journal,
                  Progress& progress);
  ConferenceFiles(const ConferenceFiles&) = delete;
  ConferenceFiles& operator=(const ConferenceFiles&) = delete;

  std::int64_t conference() const { return conference_; }

  // The journal's name for the conference's conversion.
  static std::string Unit(std::int64_t conference);

  // Opens Mnnnn.PTR; false when there is no header file (the conference is
  // empty).
  bool OpenHeaders();
  // Starts the new header file; false (stopped) when that fails.
  bool CreateNewHeaders();
  // Opens Mnnnn.TXT and starts the new text file; false (stopped) when
  // either fails.
  bool OpenTexts();

  InputFile& ptr() { return ptr_; }
  InputFile& txt() { return txt_; }
  OutputFile& new_headers() { return new_headers_; }
  OutputFile& new_texts() { return new_texts_; }
  const std::string& PtrName() const { return ptr_name_; }
  const std::string& TxtName() const { return txt_name_; }

  // Reports "Conference n: <problem>." with the consequence, removes the new
  // files; always false, so that callers can `return files.Stop(...)`.
  // Interrupted() makes it report the interruption.
  bool Stop(const std::string& problem);
  // Stop with "message n: <problem>" as the problem.
  bool StopAtMessage(std::int64_t message, const char* problem);
  // Stop with the standard texts for a file that cannot be read whole or
  // written whole.
  bool ReadFailed(const std::string& name);
  bool WriteFailed(const OutputFile& file);

  // Closes the old files and finishes the new ones, which a ConferenceBatch
  // then puts in place; false (stopped) when a file could not be read or
  // written whole, or on Ctrl-C.
  bool Prepare();
  // The bytes of the new files.
  std::int64_t NewBytes() const;
  // The prepared new files and the deletion that go in the journal's unit.
  Journal::Unit JournalUnit();
  // Reports that the unit could not be put in place because of `problem`:
  // stopped, or left to the next run when the journal holds it already.
  // Always false.
  bool NotPutInPlace(const std::string& problem);
  // Closes everything for an empty conference; its Mnnnn.PBR, if there is
  // one, is deleted under the journal. False (reported) when that fails.
  bool CloseEmpty();
  // Conference n's Mnnnn.PBR when there is one: the deletion that goes with
  // its unit.
  static std::vector<std::string> OldBackupOf(const std::string& mwork, std::int64_t conference);

 private:
  // Reports `why` the conference keeps its old files and removes the new
  // ones; false.
  bool KeepOldFiles(const std::string& why);

  std::string mwork_;
  std::int64_t conference_;
  Journal& journal_;
  Progress& progress_;
  std::string ptr_name_, txt_name_;
  InputFile ptr_, txt_;
  OutputFile new_headers_, new_texts_;  // the new Mnnnn.PTR and Mnnnn.TXT
};

}  // namespace convert
