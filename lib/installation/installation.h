// An installation as one run sees it: the main BBS directory, its MWORK
// (message base, users, file areas) and NWORK (node 1's work files and
// menus) as host directories, and the drive map, all found once when the run
// starts. A file is named by the directory that holds it and its DOS name; a
// DOS path read from the data files ("C:\BBS\FILES\LIST.TXT") resolves
// through the drive map taken at the same time. Names that exist are found
// whatever their letter case; others keep the case given. Messages name
// files by labels of their own ("MWORK\MCONF.DAT"), never by these paths.
#pragma once

#include <string>
#include <string_view>

#include "dos/dos.h"

namespace installation {

class Installation {
 public:
  // The installation whose main directory is the host directory `main_dir`
  // (from the current directory when relative), with the environment's
  // drive map.
  static Installation At(std::string_view main_dir);
  // The one in the current directory, where every program but INSTALL runs.
  static Installation InCurrentDirectory();

  const std::string& main_dir() const { return main_dir_; }
  const std::string& work_dir() const { return work_dir_; }
  const std::string& node_work_dir() const { return node_work_dir_; }

  std::string MainFile(std::string_view name) const;
  std::string WorkFile(std::string_view name) const;
  std::string NodeWorkFile(std::string_view name) const;

  // A DOS path read from the installation's data files, on the host.
  dos::Resolved Resolve(std::string_view dos_path) const;

  const dos::DriveMap& drives() const { return drives_; }
  // Adds a drive the run inferred (the main directory's, from SYSDAT2.DAT).
  void MapDrive(char letter, std::string host_dir) { drives_.Map(letter, std::move(host_dir)); }

 private:
  std::string main_dir_;
  std::string work_dir_;
  std::string node_work_dir_;
  dos::DriveMap drives_;
};

}  // namespace installation
