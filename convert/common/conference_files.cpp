#include "common/conference_files.h"

#include <cinttypes>
#include <cstdio>

namespace convert {

std::string ConferenceFileName(std::int64_t conference, const char* extension) {
  char name[40];
  std::snprintf(name, sizeof name, "M%04" PRId64 ".%s", conference, extension);
  return name;
}

ConferenceFiles::ConferenceFiles(const std::string& mwork, std::int64_t conference,
                                 Progress& progress)
    : mwork_(mwork),
      conference_(conference),
      progress_(progress),
      ptr_name_(ConferenceFileName(conference, "PTR")),
      txt_name_(ConferenceFileName(conference, "TXT")),
      pbr_path_(PathIn(mwork, ConferenceFileName(conference, "PBR"))),
      tbt_path_(PathIn(mwork, ConferenceFileName(conference, "TBT"))) {}

bool ConferenceFiles::OpenHeaders() {
  RemoveFile(pbr_path_);
  return ptr_.Open(PathIn(mwork_, ptr_name_));
}

bool ConferenceFiles::CreateNewHeaders() {
  if (pbr_.Create(pbr_path_)) return true;
  return Stop("cannot create " + pbr_path_ + ": " + pbr_.ErrorText());
}

bool ConferenceFiles::OpenTexts() {
  RemoveFile(tbt_path_);
  if (!txt_.Open(PathIn(mwork_, txt_name_))) {
    return Stop("cannot open " + txt_name_ + ": " + SystemErrorText());
  }
  if (!tbt_.Create(tbt_path_)) return Stop("cannot create " + tbt_path_ + ": " + tbt_.ErrorText());
  return true;
}

bool ConferenceFiles::Stop(const std::string& problem) {
  progress_.Print("\n");
  progress_.Report("Conference %" PRId64 ": %s. It keeps its old files.\n", conference_,
                   problem.c_str());
  ptr_.Close();
  txt_.Close();
  pbr_.Discard();
  tbt_.Discard();
  return false;
}

bool ConferenceFiles::StopAtMessage(std::int64_t message, const char* problem) {
  char text[128];
  std::snprintf(text, sizeof text, "message %" PRId64 ": %s", message, problem);
  return Stop(text);
}

bool ConferenceFiles::ReadFailed(const std::string& name) {
  return Stop("cannot read " + name + " whole (damaged or cut short)");
}

bool ConferenceFiles::WriteFailed(const OutputFile& file) {
  return Stop("cannot write " + file.Path() + ": " + file.ErrorText());
}

bool ConferenceFiles::Replace() {
  const bool texts = tbt_.IsOpen();
  if (ptr_.Failed()) return ReadFailed(ptr_name_);
  if (txt_.Failed()) return ReadFailed(txt_name_);
  ptr_.Close();
  txt_.Close();
  if (!pbr_.Commit()) return WriteFailed(pbr_);
  if (texts && !tbt_.Commit()) return WriteFailed(tbt_);
  if (!ReplaceFile(pbr_path_, PathIn(mwork_, ptr_name_))) {
    return Stop("cannot rename " + pbr_path_ + " to " + ptr_name_ + ": " + SystemErrorText());
  }
  if (texts && !ReplaceFile(tbt_path_, PathIn(mwork_, txt_name_))) {
    // The new headers are in place and point into the new texts: keep them.
    progress_.Print("\n");
    progress_.Report("Conference %" PRId64 ": cannot rename %s to %s (%s); rename it by hand.\n",
                     conference_, tbt_path_.c_str(), txt_name_.c_str(),
                     SystemErrorText().c_str());
    return false;
  }
  return true;
}

void ConferenceFiles::CloseEmpty() {
  ptr_.Close();
  txt_.Close();
  pbr_.Close();
  tbt_.Close();
}

}  // namespace convert
