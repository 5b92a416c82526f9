#include "common/conversion_start.h"

#include "common/files.h"
#include "common/run_guard.h"

namespace convert {

namespace {

const char* ConverterOf(Release release) {
  switch (release) {
    case Release::k21: return "up21to30";
    case Release::k3x: return "up33to40";
    case Release::k4x: return "up4xto50";
    case Release::k50: return "";
  }
  return "";
}

}  // namespace

std::optional<Start> BeginConversion(const Converter& converter, const std::string& bbs_dir,
                                     Journal& journal, Progress& progress) {
  const Survey survey = SurveyInstallation(bbs_dir);
  if (!survey.installation) {
    progress.Report("No OrvBBS installation in %s (no MWORK directory); run %s in the main BBS"
                    " directory.\n",
                    bbs_dir.c_str(), converter.program);
    return std::nullopt;
  }
  std::string problem;
  if (!LockInstallation(PathIn(bbs_dir, "MWORK"), problem)) {
    progress.Report("Cannot start: %s; nothing was changed.\n", problem.c_str());
    return std::nullopt;
  }
  if (journal.Resume(problem)) {
    if (!problem.empty()) {
      progress.Report("An earlier run left %s, which cannot be finished: %s.\n",
                      journal.Path().c_str(), problem.c_str());
      return std::nullopt;
    }
    progress.Print("An earlier run stopped part-way; doing the work it left.\n\n");
    return Start::kResume;
  }
  // The survey is repeated under the lock: another run may have changed
  // the files meanwhile.
  const Survey locked = SurveyInstallation(bbs_dir);
  if (locked.stamped_50 || (locked.oldest && *locked.oldest >= converter.target)) {
    const Release found = locked.stamped_50 ? Release::k50 : *locked.oldest;
    progress.Print("This installation's data is already release %s; nothing to do.\n\n",
                   ReleaseName(found));
    return Start::kDone;
  }
  if (locked.oldest && *locked.oldest < converter.source) {
    progress.Report("This installation's data is release %s; run %s first.\n",
                    ReleaseName(*locked.oldest), ConverterOf(*locked.oldest));
    return std::nullopt;
  }
  if (!locked.oldest && !locked.problem.empty()) {
    progress.Report("Cannot tell the release of this installation's data: %s; nothing was"
                    " changed.\n",
                    locked.problem.c_str());
    return std::nullopt;
  }
  if (locked.newest && *locked.newest > converter.source) {
    progress.Print("Part of this installation is converted already; doing the rest.\n\n");
  }
  return Start::kFresh;
}

int EndConversion(const Converter& converter, Journal& journal, Progress& progress) {
  std::string problem;
  if (Interrupted()) {
    if (journal.RollBack(problem)) {
      progress.Report("%s interrupted by %s: every file is as it was before the conversion.\n",
                      converter.program, InterruptionName());
    } else {
      progress.Report("%s interrupted by %s: %s; run %s again to finish the conversion.\n",
                      converter.program, InterruptionName(), problem.c_str(), converter.program);
    }
    return 1;
  }
  if (progress.Failed()) return 1;
  if (!journal.Finish(problem)) {
    progress.Report("%s.\n", problem.c_str());
    return 1;
  }
  return 0;
}

}  // namespace convert
