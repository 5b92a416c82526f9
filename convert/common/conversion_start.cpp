/*
 * Decides whether a converter may start and how its run ends, with the journal and the progress
 * output carrying the state between the two. BeginConversion makes sure there is an installation,
 * takes the run lock, finishes what the journal holds and only then judges the release, so each
 * check can rely on the ones before it. EndConversion is called after the work and rolls the
 * journal back, leaves it or removes it, depending on whether the run was interrupted, reported a
 * failure or succeeded.
 */
#include "common/conversion_start.h"

#include "common/files.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"

namespace convert {

namespace {

const char* ConverterOf(installation::DataRelease release) {
  switch (release) {
    case installation::DataRelease::k21: return "up21to30";
    case installation::DataRelease::k3x: return "up33to40";
    default: return "up4xto50";
  }
}

// The release a finding counts as: an installation part-way to 5.0 is still
// UP4XTO50's to finish.
installation::DataRelease Effective(installation::DataRelease release) {
  // Taken as k4x, a partly converted installation stays below the 5.0 target, so the run goes on
  // instead of ending as kDone.
  return release == installation::DataRelease::kPartly50 ? installation::DataRelease::k4x : release;
}

}  // namespace

std::optional<Start> BeginConversion(const Converter& converter,
                                     const installation::Installation& installation,
                                     dos::RunLock& lock, Journal& journal,
                                     Progress& progress) {
  const std::string& mwork = installation.work_dir();
  const installation::ReleaseFinding first_look = installation::FindRelease(installation);
  if (first_look.release == installation::DataRelease::kNoInstallation ||
      !dos::IsDirectory(mwork)) {
    progress.Report("No OrvBBS installation in %s (no SYSDAT1.DAT or no MWORK directory); run %s"
                    " in the main BBS directory.\n",
                    installation.main_dir().c_str(), converter.program);
    return std::nullopt;
  }
  if (lock.Take(mwork) == dos::RunLock::Result::kHeld) {
    progress.Report("%s\n", dos::RunLockHeldLine(mwork).c_str());
    return std::nullopt;
  }
  std::string problem;
  // `problem` has to be tested before `resumed`, because Resume also returns true when the journal
  // could not be loaded.
  const bool resumed = journal.Resume(problem);
  if (!problem.empty()) {
    progress.Report("An earlier run left %s, which cannot be finished: %s.\n",
                    journal.Path().c_str(), problem.c_str());
    return std::nullopt;
  }
  // Only now, with what the journal names in place: the temporary files
  // of killed runs.
  RemoveStaleTemporariesIn(mwork);
  if (resumed) {
    progress.Print("An earlier run stopped part-way; doing the work it left.\n\n");
    return Start::kResume;
  }
  // Looked at again under the lock: another run may have changed the files.
  const installation::ReleaseFinding found = installation::FindRelease(installation);
  const installation::DataRelease oldest = Effective(found.release);
  if (found.release == installation::DataRelease::kUnknown) {
    progress.Report("Cannot tell the release of this installation's data: %s; nothing was"
                    " changed.\n",
                    found.evidence.c_str());
    return std::nullopt;
  }
  // Releases compare by their order in the enum, so kUnknown must be dealt with before this. For
  // up33to40, k4x data ends here as done, while k21 data falls to the next test and is sent to
  // up21to30.
  if (oldest >= converter.target) {
    progress.Print("This installation's data is already release %s; nothing to do.\n\n",
                   installation::ReleaseName(oldest));
    return Start::kDone;
  }
  if (oldest < converter.source) {
    progress.Report("This installation's data is release %s; run %s first.\n",
                    installation::ReleaseName(oldest), ConverterOf(oldest));
    return std::nullopt;
  }
  // The start still counts as fresh, so the converter itself has to pass over the parts already
  // done.
  if (found.newest > found.release) {
    progress.Print("Part of this installation is converted already; doing the rest.\n\n");
  }
  return Start::kFresh;
}

int EndConversion(const Converter& converter, Journal& journal, Progress& progress) {
  std::string problem;
  // Tested before Failed(), so that a run both interrupted and failed still puts its files back.
  if (dos::InterruptionSignal() != 0) {
    const bool rolled_back = journal.RollBack(problem);
    progress.Finish();
    if (rolled_back) {
      dos::EndInterrupted("during the conversion: every file is as it was before the conversion.");
    }
    dos::EndInterrupted("during the conversion: " + problem + "; run " + converter.program +
                        " again to finish the conversion.");
  }
  // The journal is left in place, so that the next run can resume from it.
  if (progress.Failed()) return 1;
  if (!journal.Finish(problem)) {
    progress.Report("%s.\n", problem.c_str());
    return 1;
  }
  return 0;
}

}  // namespace convert
