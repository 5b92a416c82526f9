// The installation steps: directories, distribution files, BOARD.BAT and the
// system files. Each step prints its message in the main window (and, when
// headless, as a line on stdout) before it is carried out.
//
// A missing distribution file is passed over after its message, as is a
// directory that exists already. Anything that leaves the installation
// incomplete (a directory that cannot be made, a distribution file that cannot
// be read, a file that cannot be created or written, BOARD.BAT or a system
// file that cannot be put in place) is remembered for ShowFailures.
// BOARD.BAT and the system files are written completely or not at all.
#pragma once

#include <string>
#include <vector>

#include "install_state.h"
#include "ui/ui.h"

class Installation {
 public:
  explicit Installation(UIWindow* main_window) : window_(main_window) {}

  void MakeDirectory(const char* message_format, const std::string& dos_dir);
  // Copies `name` from the current directory into `dos_dir`.
  void CopyFile(const std::string& message, const std::string& name, const std::string& dos_dir);
  void WriteBoardBat(const std::string& main_dir);
  // SYSDAT2.DAT, then SYSDAT1.DAT (only when SYSDAT2.DAT was written).
  void WriteSystemFiles(const std::string& main_dir, const BbsSettings& settings);
  void WriteNodeFile(const std::string& main_dir, const BbsSettings& settings);

  // Shows what went wrong, if anything (as much as the window holds), and
  // waits for a key before the screen is given back.
  void ShowFailures();
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  void Say(const std::string& line);
  bool WriteWhole(const std::string& main_dir, const char* name, const std::string& text,
                  bool as_dos_text);

  UIWindow* window_;
  std::vector<std::string> failures_;
};
