// UP4XTO50: brings the data files of a release 4.x installation to release
// 5.0, which means message headers widened by the attachment field, file-area
// records widened to 1280 bytes, node 1's four menus with their doubled first field,
// and the data version in SYSDAT1.DAT. Run from the main BBS directory.
//
// Before anything is written the installation is checked: a release other
// than 4.x is refused (or, at 5.0, left alone). Every new file is written
// whole beside the old one and put in place under the journal
// MWORK\UP4XTO50.JNL, so that a run killed or interrupted at any point is
// finished by the next one, and no menu is ever converted twice; Ctrl-C puts
// every file back as it was. The data version is stamped last: an
// installation stamped 5.0 is converted whole.

#include <string>
#include <vector>

#include "common/conversion_start.h"
#include "common/files.h"
#include "common/screen_frame.h"
#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/run_report.h"
#include "installation/release.h"
#include "steps.h"

namespace {

constexpr const char* kUsage =
    "Usage: up4xto50\n"
    "Converts the data files of an OrvBBS 4.x installation to release 5.0:\n"
    "message headers, file areas, node 1's menus and the data version.\n"
    "Run it in the main BBS directory. An installation already at release 5.0 is\n"
    "left alone; a run that was stopped or killed is finished by the next run.\n"
    "Exit status 0 when everything is converted, 1 when a problem was reported.\n";

constexpr convert::Converter kConverter{"up4xto50", installation::DataRelease::k4x,
                                        installation::DataRelease::k50};

using convert::Progress;
using up4xto50::SystemRecord;

// Step 1 checks SYSDAT1.DAT, steps 2 to 4 convert one kind of file each, and
// the data version is stamped only once they are all done.
void ConvertInstallation(const installation::Installation& installation,
                         convert::Journal& journal, Progress& progress) {
  const SystemRecord system =
      up4xto50::CheckSystemRecord(installation.MainFile("SYSDAT1.DAT"), progress);
  if (system == SystemRecord::kProblem) return;
  const std::string& mwork = installation.work_dir();
  const bool converted = up4xto50::ConvertMessageHeaders(mwork, journal, progress) &&
                         up4xto50::ConvertFileAreas(mwork, journal, progress) &&
                         up4xto50::ConvertMenus(installation.node_work_dir(), journal, progress);
  if (!converted) {
    if (dos::InterruptionSignal() == 0) {
      progress.Report("The later steps did not run and SYSDAT1.DAT keeps its data version:\n"
                      "run UP4XTO50 again once the problem above is solved.\n\n");
    }
    return;
  }
  if (system == SystemRecord::kReady) up4xto50::StampRelease50(installation.main_dir(), journal, progress);
}

constexpr dos::ProgramInfo kProgram{"up4xto50", "5.0", kUsage};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  dos::CheckCommandLine(args, kProgram);
  convert::ScreenFrame screen("UP4XTO50 - OrvBBS (R) 4.X To 5.0 Conversion Program",
                              "Message headers, file areas, menus and data version");
  Progress& progress = screen.progress();
  dos::CatchInterruptions();

  const installation::Installation installation = installation::Installation::InCurrentDirectory();
  dos::ReportHeading(kProgram, args, installation.main_dir());
  dos::RunLock lock;
  convert::Journal journal(installation.work_dir(), "UP4XTO50");
  const auto start = convert::BeginConversion(kConverter, installation, lock, journal, progress);
  if (start && *start != convert::Start::kDone) ConvertInstallation(installation, journal, progress);
  const int status = start ? convert::EndConversion(kConverter, journal, progress) : 1;
  screen.Finish(status == 0);
  return status;
}
