// Which release an installation's data files are in, told before a program
// writes anything: SYSDAT1.DAT's data version words (bytes 167 and 169, 5
// and 0 for release 5.0) and the record layouts the files themselves show.
//
// Layouts by release: MCONF.DAT records of 98 bytes (2.1), 100 (3.x), 256
// (4.x, 5.0); Mnnnn.PTR headers of 140 bytes (2.1), 158 (3.x, 4.x), 239
// (5.0); FAREA.DAT records of 512 bytes (4.x) and 1280 (5.0). A file counts
// as evidence only when its length is a whole number of records of exactly
// one layout; empty files and lengths that fit several layouts or none
// (a damaged file) decide nothing. The version words are written only by
// UP4XTO50, so an installation below 5.0 is told by its layouts; the words
// decide where no file does.
#pragma once

#include <optional>
#include <string>

enum class DataRelease {
  kNoInstallation,  // no SYSDAT1.DAT in the directory
  k21,
  k3x,              // 3.0 to 3.3
  k4x,
  kPartly50,        // stamped 5.0, but files still in the 4.x layouts
  k50,
  kUnknown,         // evidence that fits no release (or SYSDAT1.DAT damaged)
};

struct ReleaseFinding {
  DataRelease release = DataRelease::kUnknown;
  // What decided it, naming the file ("MWORK\M0003.PTR holds 158-byte
  // headers"); empty for a sound release 5.0.
  std::string evidence;
};

// Looks at the installation whose main directory is the host directory
// `main_host_dir` (names found whatever their letter case). Reads nothing
// but SYSDAT1.DAT and the lengths of MCONF.DAT, FAREA.DAT and the Mnnnn.PTR
// files in MWORK.
ReleaseFinding FindRelease(const std::string& main_host_dir);

// Why a program that works on release 5.0 must not run here.
struct ReleaseProblem {
  // What was found and what to run: "This installation's data is release
  // 4.x; run up4xto50 first."
  std::string line;
  // The file that told, as FindRelease gives it: "MWORK\M0001.PTR holds
  // 158-byte headers".
  std::string evidence;
};

// Nothing when the installation in `main_host_dir` is release 5.0.
std::optional<ReleaseProblem> CheckRelease50(const std::string& main_host_dir);
