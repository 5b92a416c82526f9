// INSTALL (orvinstall): sets up a new BBS installation from the distribution
// files in the current directory. It shows the directories it will create,
// creates them, copies the BBS programs, menus and help screens, writes
// BOARD.BAT, asks for the BBS settings and writes the three system files.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "dos/run_report.h"
#include "directory_screen.h"
#include "install_state.h"
#include "installation.h"
#include "settings_form.h"
#include "system_records.h"
#include "ui/ui.h"

namespace {

constexpr const char* kUsage =
    "OrvBBS (R) Installation Program 5.0\n"
    "\n"
    "Usage: orvinstall\n"
    "\n"
    "Run it in the directory that holds the distribution files. It creates the\n"
    "main BBS directory (C:\\ORVBBS unless changed on its first screen) with\n"
    "MWORK, NWORK, DISPLAY, TRANSFER and ZXTEMP, copies the BBS programs, menus\n"
    "and help screens, writes BOARD.BAT and the system files SYSDAT1.DAT,\n"
    "SYSDAT2.DAT and NODE.DAT. DOS drive X: is the host directory named by the\n"
    "environment variable ORVBBS_DRIVE_X.\n";

// What kept the installation from completing, repeated on stderr once the
// sysop's screen is back.
std::vector<std::string> failures;

// Opened at start and left open: the screen is given back at exit.
UIWindow* main_window = nullptr;

void ReportFailures() {
  for (const std::string& failure : failures) dos::ReportConverted(stderr, failure + "\n");
}

void SetColours() {
  if (!UIIsColor()) return;
  UIMenuNormal = 0x1E;
  UIMenuHighlight = 0x4E;
}

void DrawTitleBox() {
  UIWinDraw(1, 17, 4, 62, UIMenuNormal, kUIFrameDouble);
  UICenter(2, 40, "OrvBBS (R) Installation Program 5.0");
  UICenter(3, 40, "Sets up a new BBS installation");
}

// Ends the program after an interruption, saying where it stopped.
void EndIfInterrupted(const Installation& install) {
  if (install.interrupted_step().empty()) return;
  dos::EndInterrupted("at \"" + install.interrupted_step() +
                      "\": no file is half-written, that step and the ones after it were not "
                      "done. Run orvinstall again to complete the installation.");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const dos::ProgramInfo program{"orvinstall", "5.0", kUsage};
  dos::CheckCommandLine(args, program);
  dos::ReportHeading(program, args, dos::CurrentDirectory(), "distribution directory");

  // Registered before the screen starts, so it runs after the screen is restored.
  std::atexit(ReportFailures);
  UISIV2();
  UIMouseOff();
  SetColours();
  DrawTitleBox();
  main_window = UIWinOpen(6, 1, 25, 80, UIMenuNormal, kUIFrameSingle);

  dos::CatchInterruptions();
  InstallPaths paths;
  {
    const dos::InterruptionEndsAtOnce waiting("on the directory screen: nothing was installed.");
    if (RunDirectoryScreen(main_window, paths) == DirectoryChoice::kAbort) return 0;
  }

  Installation install(main_window);
  install.MakeDirectory("Creating Main BBS Directory......: %s", paths.main_dir);
  install.MakeDirectory("Creating Main Work Directory.....: %s", paths.work_dir);
  install.MakeDirectory("Creating Node Work Directory.....: %s", paths.node_dir);
  install.MakeDirectory("Creating Display Directory.......: %s", paths.display_dir);
  install.MakeDirectory("Creating Transfer Directory......: %s", paths.transfer_dir);
  install.MakeDirectory("Creating Temporary Work Directory: %s", paths.temp_dir);
  EndIfInterrupted(install);
  if (!install.HoldInstallation(paths)) {
    install.Finish(paths.main_dir);
    failures = install.failures();
    return 1;
  }
  for (const char* program : {"BOARDSRV.EXE", "ZXPROT.EXE", "AREATOOL.EXE", "ORVPACK.EXE",
                              "ORVMAN.EXE", "NDXGEN.EXE", "LISTBIN.EXE"}) {
    install.CopyFile(std::string("Copying ") + program + " to Main BBS Directory.", program,
                     paths.main_dir);
  }
  install.CopyFile("Copying LANGUAGE.001 to Main Work Directory.", "LANGUAGE.001",
                   paths.work_dir);
  install.WriteBoardBat(paths.main_dir);
  install.CopyFile("Copying Main Menu Configuration File to Node Work Directory.", "MAIN.MNU",
                   paths.node_dir);
  install.CopyFile("Copying File Menu Configuration File to Node Work Directory.", "FILES.MNU",
                   paths.node_dir);
  install.CopyFile("Copying Message Menu Configuration File to Node Work Directory.",
                   "MESSAGE.MNU", paths.node_dir);
  install.CopyFile("Copying Sysop Menu Configuration File to Node Work Directory.", "SYSOP.MNU",
                   paths.node_dir);
  install.CopyFile("Copying LinkChat Help Screen to Display Directory.", "LCHAT.BBS",
                   paths.display_dir);
  install.CopyFile("Copying Full Screen Editor Help Screen to Display Directory.",
                   "FSCREEN.BBS", paths.display_dir);
  EndIfInterrupted(install);

  // Over an installation, the form starts from its settings.
  const CurrentSystemFiles current = ReadCurrentSystemFiles(paths.main_dir);
  BbsSettings settings = CurrentSettings(current);
  {
    const dos::InterruptionEndsAtOnce waiting(
        "in the settings form: the system files SYSDAT1.DAT, SYSDAT2.DAT and NODE.DAT were "
        "not written. Run orvinstall again to complete the installation.");
    RunSettingsForm(settings);
  }
  install.WriteSystemFiles(paths.main_dir, settings, current);
  install.WriteNodeFile(paths.main_dir, settings, current);
  EndIfInterrupted(install);

  install.Finish(paths.main_dir);
  failures = install.failures();
  return failures.empty() ? 0 : 1;
}
