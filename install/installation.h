// The installation steps: directories, distribution files, BOARD.BAT and the
// system files. Each step prints its message in the main window and as a line
// on stdout (in a terminal the lines appear once the screen is given back);
// a step that fails says so at the end of its line.
//
// A directory that exists already is passed over. Anything that leaves the
// installation incomplete (a directory that cannot be made, a distribution
// file that is missing or cannot be copied, a file that cannot be written) is
// remembered for Finish. Every file is written completely under a temporary
// name, flushed to the disk and then renamed into place, so a file is either
// as it was or whole; an installation that is killed or interrupted is
// completed by running the program again.
//
// Once an interruption has been noted (dos::InterruptionSignal), the step in
// progress leaves its file as it was and no further step does anything.
#pragma once

#include <string>
#include <vector>

#include "dos/run_lock.h"
#include "install_state.h"
#include "system_records.h"
#include "ui/ui.h"

class Installation {
 public:
  explicit Installation(UIWindow* main_window) : window_(main_window) {}

  void MakeDirectory(const char* message_format, const std::string& dos_dir);
  // Takes the run lock of the installation it creates or updates (on its
  // MWORK, made just before), and removes what a killed run left
  // half-written in the directories it writes to. False (and remembered)
  // when another program holds the lock.
  bool HoldInstallation(const InstallPaths& paths);
  // Copies `name` from the current directory into `dos_dir`.
  void CopyFile(const std::string& message, const std::string& name, const std::string& dos_dir);
  void WriteBoardBat(const std::string& main_dir);
  // SYSDAT2.DAT, then SYSDAT1.DAT (only when SYSDAT2.DAT was written), built
  // on the `current` files (see system_records.h). A system file that is
  // replaced is kept as .BAK; one that already holds exactly the new record
  // is left as it is, with its backup, so that a repeated installation never
  // puts its own file into the backup.
  void WriteSystemFiles(const std::string& main_dir, const BbsSettings& settings,
                        const CurrentSystemFiles& current);
  void WriteNodeFile(const std::string& main_dir, const BbsSettings& settings,
                     const CurrentSystemFiles& current);

  // The step that an interruption stopped, or nothing.
  const std::string& interrupted_step() const { return interrupted_step_; }
  // Says that the installation is complete, or shows what went wrong (as
  // much as the window holds) and waits for a key before the screen is
  // given back.
  void Finish(const std::string& main_dir);
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  enum class Backup { kNone, kKeepAsBak };

  // Starts a step's line; false when an interruption stops the installation.
  bool Begin(const std::string& line);
  // Ends the step's line, with what went wrong or what was kept, if anything.
  void End(const std::string& note = {});
  void Interrupted();
  bool WriteWhole(const std::string& main_dir, const char* name, const std::string& bytes,
                  bool as_dos_text, Backup backup);

  UIWindow* window_;
  dos::RunLock run_lock_;
  std::string step_;              // the line of the step in progress
  std::string interrupted_step_;
  std::vector<std::string> failures_;
};
