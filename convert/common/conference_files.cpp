/*
 * Carries one conference from its old files to prepared replacements. Callers open the old
 * headers, start the new ones and, when texts are rewritten too, open both text files. Once
 * everything is written, Prepare checks the reads and finishes the outputs, and JournalUnit then
 * describes the replacements and the backup's deletion. Failures along the way go through Stop,
 * which reports them and discards the new files; after Prepare, NotPutInPlace first asks the
 * journal whether discarding is still allowed.
 */
#include "common/conference_files.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "dos/dos.h"
#include "dos/interruption.h"
#include "messages/message_base.h"

namespace convert {

std::string ConferenceFiles::Unit(std::int64_t conference) {
  return "conference " + std::to_string(conference);
}

ConferenceFiles::ConferenceFiles(const std::string& mwork, std::int64_t conference,
                                 Journal& journal, Progress& progress)
    : mwork_(mwork),
      conference_(conference),
      journal_(journal),
      progress_(progress),
      ptr_name_(msgbase::ConferenceFileName(conference, "PTR")),
      txt_name_(msgbase::ConferenceFileName(conference, "TXT")) {}

bool ConferenceFiles::OpenHeaders() { return ptr_.Open(dos::ResolveEntry(mwork_, ptr_name_)); }

// A negative length means there is no such file, so an empty backup file is still listed for
// deletion.
std::vector<std::string> ConferenceFiles::OldBackupOf(const std::string& mwork,
                                                      std::int64_t conference) {
  const std::string pbr_path = dos::ResolveEntry(mwork, msgbase::ConferenceFileName(conference, "PBR"));
  if (FileLength(pbr_path) < 0) return {};
  return {pbr_path};
}

bool ConferenceFiles::CreateNewHeaders() {
  if (new_headers_.Create(dos::ResolveEntry(mwork_, ptr_name_))) return true;
  return Stop("cannot create a new " + ptr_name_ + ": " + new_headers_.ErrorText());
}

bool ConferenceFiles::OpenTexts() {
  const std::string txt_path = dos::ResolveEntry(mwork_, txt_name_);
  if (!txt_.Open(txt_path)) {
    return Stop("cannot open " + txt_name_ + ": " + SystemErrorText());
  }
  if (!new_texts_.Create(txt_path)) {
    return Stop("cannot create a new " + txt_name_ + ": " + new_texts_.ErrorText());
  }
  return true;
}

bool ConferenceFiles::Stop(const std::string& problem) {
  progress_.Print("\n");
  // An interruption takes precedence over the problem passed in, so a failure that surfaces after
  // Ctrl-C is reported as the interruption.
  const int signal_number = dos::InterruptionSignal();
  return KeepOldFiles(signal_number != 0
                          ? std::string("interrupted by ") + dos::InterruptionName(signal_number)
                          : problem);
}

// Closes and abandons all four files whatever the stage reached, since a stop can come before the
// text files were opened.
bool ConferenceFiles::KeepOldFiles(const std::string& why) {
  progress_.Report("Conference %" PRId64 ": %s. It keeps its old files.\n", conference_,
                   why.c_str());
  ptr_.Close();
  txt_.Close();
  new_headers_.Abandon();
  new_texts_.Abandon();
  return false;
}

bool ConferenceFiles::StopAtMessage(std::int64_t message, const char* problem) {
  // snprintf cuts a longer message to fit the buffer.
  char text[128];
  std::snprintf(text, sizeof text, "message %" PRId64 ": %s", message, problem);
  return Stop(text);
}

bool ConferenceFiles::ReadFailed(const std::string& name) {
  return Stop("cannot read " + name + " whole (damaged or cut short)");
}

bool ConferenceFiles::WriteFailed(const OutputFile& file) {
  return Stop("cannot write " + file.TemporaryPath() + ": " + file.ErrorText());
}

bool ConferenceFiles::Prepare() {
  // Read failures are checked before the new files are finished, because input that ended early
  // would otherwise pass for a complete conversion.
  if (ptr_.Failed()) return ReadFailed(ptr_name_);
  if (txt_.Failed()) return ReadFailed(txt_name_);
  ptr_.Close();
  txt_.Close();
  // The empty problem text is not shown: Stop finds the signal and names it instead.
  if (dos::InterruptionSignal() != 0) return Stop({});
  if (!new_headers_.Prepare()) return WriteFailed(new_headers_);
  // The new text file is optional; a conversion that rewrites only headers never opens it.
  if (new_texts_.IsOpen() && !new_texts_.Prepare()) return WriteFailed(new_texts_);
  return true;
}

// Uses the write positions as sizes; ConferenceBatch adds them up against its byte limit.
std::int64_t ConferenceFiles::NewBytes() const {
  return new_headers_.Position() + new_texts_.Position();
}

// Pairs each new file with the old name it will take. The text file joins the same unit, so
// headers and texts change together.
Journal::Unit ConferenceFiles::JournalUnit() {
  Journal::Unit unit{Unit(conference_), {{new_headers_, dos::ResolveEntry(mwork_, ptr_name_)}},
                     OldBackupOf(mwork_, conference_)};
  if (new_texts_.IsOpen()) {
    unit.replacements.push_back({new_texts_, dos::ResolveEntry(mwork_, txt_name_)});
  }
  return unit;
}

bool ConferenceFiles::NotPutInPlace(const std::string& problem) {
  // Without a journal record the old files still count and the new ones can be dropped. With one,
  // the new files must stay, as the remaining renames need them.
  if (!journal_.Done(Unit(conference_))) return KeepOldFiles(problem);
  // The journal holds the conference: the next run finishes the renames.
  progress_.Report("Conference %" PRId64 ": %s; run the program again to finish it.\n",
                   conference_, problem.c_str());
  return false;
}

bool ConferenceFiles::CloseEmpty() {
  ptr_.Close();
  txt_.Close();
  new_headers_.Abandon();
  new_texts_.Abandon();
  const std::vector<std::string> backup = OldBackupOf(mwork_, conference_);
  std::string problem;
  // With no backup there is nothing to record and the call succeeds at once; otherwise the unit
  // has an empty replacement list and only the deletion.
  if (backup.empty() || journal_.Commit(Unit(conference_), {}, backup, problem)) return true;
  progress_.Report("Conference %" PRId64 ": %s; run the program again to finish it.\n",
                   conference_, problem.c_str());
  return false;
}

}  // namespace convert
