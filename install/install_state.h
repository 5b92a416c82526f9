// What the installer is asked for: where the BBS lives and how it is set up.
#pragma once

#include <cstdint>
#include <string>

// The main BBS directory (a DOS path in upper case, without a trailing
// backslash) and the five directories beneath it.
struct InstallPaths {
  std::string main_dir;
  std::string work_dir;       // MWORK: the data files
  std::string node_dir;       // NWORK: node 1's work files and menus
  std::string display_dir;    // DISPLAY
  std::string transfer_dir;   // TRANSFER
  std::string temp_dir;       // ZXTEMP

  explicit InstallPaths(const std::string& main = "C:\\ORVBBS") { SetMain(main); }

  void SetMain(const std::string& main) {
    main_dir = main;
    work_dir = main + "\\MWORK";
    node_dir = main + "\\NWORK";
    display_dir = main + "\\DISPLAY";
    transfer_dir = main + "\\TRANSFER";
    temp_dir = main + "\\ZXTEMP";
  }
};

inline constexpr int kPortLocal = 0;  // 1 to 4 are COM1 to COM4
inline constexpr int kPortMax = 4;

struct BbsSettings {
  std::string bbs_name = "Unnamed BBS";    // at most 40 characters
  std::string sysop_name = "Joe Sysop";    // at most 40 characters
  int port = 1;
  std::uint16_t max_baud = 2400;
};
