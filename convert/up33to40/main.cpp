// UP33TO40: brings the data files of a release 3.3 installation to release
// 4.0: the user records gain their alias, ALIAS.IDX is made, the message base
// gets 256-byte conference records and LZSS texts, USERS.SUP gathers the old
// per-conference and per-area user files, and the file lists are re-flowed.
// Run from the main BBS directory; works on MWORK.
//
// Before anything is written the installation is checked: its data must be
// release 3.3 (a 4.0 one is left alone), and the main directory that
// SYSDAT2.DAT names must be this directory. Every new file is written whole
// beside the old one and put in place under the journal MWORK\UP33TO40.JNL,
// one unit (a file, a conference, a list) at a time, so that a run killed or
// interrupted at any point is finished by the next one. A step that cannot
// finish keeps the old files, reports why, and ends the run with status 1.

#include <cstdio>
#include <string>
#include <vector>

#include "common/conversion_start.h"
#include "common/files.h"
#include "common/main_directory.h"
#include "common/recode_pool.h"
#include "common/screen_frame.h"
#include "dos/command_line.h"
#include "dos/run_report.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "steps.h"

namespace {

constexpr const char* kUsage =
    "Usage: up33to40\n"
    "Converts the data files of an OrvBBS 3.3 installation to release 4.0:\n"
    "users, alias index, message base, supplemental user file and file lists.\n"
    "Run it in the main BBS directory; it works on the files in MWORK.\n"
    "An installation already at release 4.0 is left alone; a run that was stopped\n"
    "or killed is finished by the next run.\n"
    "Exit status 0 when everything is converted, 1 when a problem was reported.\n";

constexpr convert::Converter kConverter{"up33to40", installation::DataRelease::k3x,
                                        installation::DataRelease::k4x};

// True when the step just run ended the run: interrupted, or it reported a
// problem. What the journal holds stays done; the later steps do not run,
// since they build on this one's files.
bool Stopped(int step, const char* what, convert::Progress& progress) {
  if (dos::InterruptionSignal() != 0) return true;
  if (!progress.Failed()) return false;
  progress.Report("Step %d (%s) did not finish:\nthe later steps did not run. What is done stays"
                  " done:\nrun UP33TO40 again once the problem above is solved.\n\n",
                  step, what);
  return true;
}

void ConvertInstallation(const installation::Installation& installation, convert::Journal& journal,
                         convert::Progress& progress) {
  const std::string& mwork = installation.work_dir();
  const up33to40::UserStep users = up33to40::ConvertUsers(mwork, journal, progress);
  if (Stopped(1, "users", progress)) return;
  if (users.converted) up33to40::CreateAliasIndex(mwork, journal, progress);
  if (Stopped(2, "alias index", progress)) return;
  const auto conferences = up33to40::ConvertMessageBase(mwork, journal, progress);
  if (Stopped(3, "message base", progress)) return;
  up33to40::CreateSupplementalFile(mwork, users.users, conferences, journal, progress);
  if (Stopped(4, "supplemental user file", progress)) return;
  up33to40::ConvertFileLists(installation, journal, progress);
}

constexpr dos::ProgramInfo kProgram{"up33to40", "5.0", kUsage};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  dos::CheckCommandLine(args, kProgram);
  convert::ScreenFrame screen("UP33TO40 - OrvBBS (R) 3.3 To 4.0 Conversion Program",
                              "Users, message base, supplemental data and file lists");
  convert::Progress& progress = screen.progress();
  dos::CatchInterruptions();

  installation::Installation installation = installation::Installation::InCurrentDirectory();
  dos::ReportHeading(kProgram, args, installation.main_dir());
  if (const auto problem = convert::ThreadsVariableProblem()) {
    progress.Report("%s\n", problem->c_str());
    screen.Finish(false);
    return 1;
  }
  dos::RunLock lock;
  convert::Journal journal(installation.work_dir(), "UP33TO40");
  const auto start = convert::MainDirectoryIsHere(installation, progress)
                         ? convert::BeginConversion(kConverter, installation, lock, journal, progress)
                         : std::nullopt;
  if (start && *start != convert::Start::kDone) ConvertInstallation(installation, journal, progress);
  const int status = start ? convert::EndConversion(kConverter, journal, progress) : 1;
  screen.Finish(status == 0);
  return status;
}
