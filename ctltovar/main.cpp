// CTLTOVAR: rewrites the control codes of the display files in the current
// directory as @-variables, showing the old and the new text in two panes.
//
//   ctltovar           every *.BBS file and its .ANS twin
//   ctltovar NAME      NAME.BBS and NAME.ANS (an extension on NAME is ignored)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert_file.h"
#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "dos/run_lock.h"
#include "dos/run_report.h"
#include "installation/installation.h"
#include "panes.h"
#include "ui/ui.h"

namespace {

constexpr const char* kUsage =
    "CTLTOVAR 1.0 - OrvBBS control code to @-variable converter\n"
    "\n"
    "Usage: ctltovar [NAME]\n"
    "\n"
    "Rewrites the control codes (Ctrl-B ... Ctrl-P) of the display files in the\n"
    "current directory as @-variables. Without NAME every *.BBS file and its\n"
    ".ANS twin is converted; with NAME, NAME.BBS and NAME.ANS (an extension on\n"
    "NAME is ignored). The previous files are kept as .BB$ and .AN$; a file\n"
    "without control codes is left as it is.\n";

constexpr dos::ProgramInfo kProgram{"ctltovar", "1.0", kUsage};

// Files that could not be converted, reported on stderr once the screen the
// sysop had before is back.
std::vector<std::string> failures;

void ReportFailures() {
  for (const std::string& failure : failures) dos::ReportConverted(stderr, failure + "\n");
}

// Printed as the files are put in place; in a terminal the lines appear once
// the screen is given back.
void Report(const FileResult& result) {
  switch (result.outcome) {
    case Outcome::kMissing:
      break;
    case Outcome::kUnchanged:
      dos::ReportPrintf(stdout, "Left %s as it was: it holds no control codes\n",
                        result.display_name.c_str());
      break;
    case Outcome::kConverted:
      dos::ReportPrintf(stdout, "Converted %s (previous version kept as %s)\n",
                        result.display_name.c_str(), result.backup_name.c_str());
      if (!result.reason.empty()) {
        failures.push_back("Converted " + result.display_name + ", but " + result.reason);
      }
      break;
    case Outcome::kFailed:
      failures.push_back("Unable to convert " + result.display_name + ": " + result.reason +
                         "; the file is unchanged");
      break;
  }
}

// Without a name only *.BBS files and their twins are converted: an .ANS
// file without a .BBS twin is left alone, and the report says how to convert it.
void ReportLoneAnsiFiles() {
  for (const std::string& file : dos::FindFiles(".", "*.ANS")) {
    if (file.front() == '.') continue;
    const std::string base = file.substr(0, file.size() - std::string_view(".ANS").size());
    if (dos::Exists(base + ".BBS")) continue;
    dos::ReportPrintf(stdout,
                      "Left %s as it was: there is no %s.BBS beside it (ctltovar %s converts it)\n",
                      file.c_str(), base.c_str(), base.c_str());
  }
}

// The base names to convert: the command line's name, or else every *.BBS
// file of the current directory without its extension (hidden files, the
// host's dot files, are passed over as the DOS directory search did).
std::vector<std::string> BaseNames(const char* name) {
  if (name != nullptr) return {BaseNameOf(name)};
  std::vector<std::string> bases;
  for (const std::string& file : dos::FindFiles(".", "*.BBS")) {
    if (file.front() == '.') continue;
    bases.push_back(file.substr(0, file.size() - std::string_view(".BBS").size()));
  }
  return bases;
}

// The main directory of the installation whose display files are in
// `display_dir`: the directory itself or its parent (INSTALL puts DISPLAY
// under the main directory), whichever holds SYSDAT1.DAT and MWORK.
std::optional<installation::Installation> InstallationOf(const std::string& display_dir) {
  const std::filesystem::path display(display_dir);
  for (const std::filesystem::path& dir : {display, display.parent_path()}) {
    const installation::Installation found = installation::Installation::At(dir.string());
    std::error_code error;
    if (std::filesystem::is_regular_file(found.MainFile("SYSDAT1.DAT"), error) &&
        std::filesystem::is_directory(found.work_dir(), error)) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // One name at most, and no option.
  int names = 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  dos::CheckCommandLine(args, kProgram, [&names](std::string_view arg) {
    return ++names == 1 && !arg.empty() && arg.front() != '-';
  });
  const char* name = argc == 2 ? argv[1] : nullptr;

  const std::vector<std::string> bases = BaseNames(name);
  const std::string host_dir = name != nullptr ? HostDirectoryOf(bases.front())
                                                : dos::CurrentDirectory();
  dos::ReportHeading(kProgram, args, host_dir);
  if (name != nullptr && !HasDisplayFile(bases.front())) {
    dos::ReportPrintf(stderr, "ctltovar: there is no %s.BBS or %s.ANS in %s\n",
                      bases.front().c_str(), bases.front().c_str(), host_dir.c_str());
    return 1;
  }
  if (bases.empty()) {
    dos::ReportPrintf(stderr,
                      "ctltovar: there are no display files (*.BBS) in %s; run ctltovar in the "
                      "directory that holds them, or name one (ctltovar WELCOME)\n",
                      host_dir.c_str());
    ReportLoneAnsiFiles();
    return 1;
  }
  // The installation's run lock; display files that belong to no
  // installation are kept from a second run by a lock on their directory.
  const std::optional<installation::Installation> installation = InstallationOf(host_dir);
  const std::string lock_dir = installation ? installation->work_dir() : host_dir;
  dos::RunLock lock;
  if (lock.Take(lock_dir) == dos::RunLock::Result::kHeld) {
    dos::ReportConverted(stderr, dos::RunLockHeldLine(lock_dir) + "\n");
    return 1;
  }
  // New versions that a killed run left half-written.
  dos::RemoveStaleTemporaries(host_dir);

  // Registered before the screen starts, so it runs after the screen is restored.
  std::atexit(ReportFailures);
  UISIV2();
  UIMouseOff();
  ConverterScreen screen;
  screen.Open();

  dos::CatchInterruptions();
  Converter converter(screen, Report);
  for (const std::string& base : bases) converter.ConvertBothFiles(base);
  converter.Finish();
  if (dos::InterruptionSignal() != 0) {
    dos::EndInterrupted("while converting: the files listed as converted are converted, every "
                        "other display file is as it was. Run ctltovar again to convert the "
                        "rest.");
  }

  screen.Close();
  if (name == nullptr) ReportLoneAnsiFiles();
  return failures.empty() ? 0 : 1;
}
