// Which release an installation's data files are in, told before a program
// writes anything: SYSDAT1.DAT's data version words (bytes 167 and 169, 5
// and 0 for release 5.0) and what the files themselves show.
//
// Layouts by release: MCONF.DAT records of 98 bytes (2.1), 100 (3.x), 256
// (4.x, 5.0); Mnnnn.PTR headers of 140 bytes (2.1), 158 (3.x, 4.x), 239
// (5.0); FAREA.DAT records of 512 bytes (up to 4.x) and 1280 (5.0). Sizes
// alone do not tell: 50 conference records of 2.1 are as long as 49 of 3.x,
// 239 headers of 4.x as long as 158 of 5.0. Each layout whose record size
// divides a file's length is therefore tried on the records themselves (a
// date where a header starts, the index's message numbers where the header
// keeps them, NUL-ended text fields, zero reserved bytes); only where the
// records tell nothing does the one dividing size decide. 3.x and 4.x share
// their header layout and differ in the texts: a 3.x text record holds an
// implode stream, a 4.x one a method word. Empty files and files no layout
// fits (a damaged file) decide nothing. The version words are written only
// by UP4XTO50, so below 5.0 they decide only where no file does.
//
// Converters run part-way leave files of two releases side by side; the
// finding then gives the oldest release found and the newest beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "installation/installation.h"

namespace installation {

enum class DataRelease {
  kNoInstallation,  // no SYSDAT1.DAT in the directory
  k21,
  k3x,              // 3.0 to 3.3
  k4x,
  kPartly50,        // stamped 5.0, or 5.0 layouts, beside files still in 4.x layouts
  k50,
  kUnknown,         // evidence that fits no release (or SYSDAT1.DAT damaged)
};

struct ReleaseFinding {
  DataRelease release = DataRelease::kUnknown;
  // What decided it, naming the file ("MWORK\M0003.PTR holds 158-byte
  // headers"); empty for a sound release 5.0.
  std::string evidence;
  // The newest release among the files: above `release` when a conversion
  // stopped part-way (2.1 headers beside 3.x ones); else `release`.
  DataRelease newest = DataRelease::kUnknown;
};

// Looks at the installation (names found whatever their letter case). Reads
// SYSDAT1.DAT, MCONF.DAT, FAREA.DAT and, of the header files of the
// conferences MCONF.DAT counts (M0001.PTR to M000n.PTR; a file beyond them,
// left by a removed conference, tells nothing), a few headers at each end
// with their index entries and first text. Where MCONF.DAT tells no count
// (missing, or in no layout) every Mnnnn.PTR in MWORK is looked at.
ReleaseFinding FindRelease(const Installation& installation);

// "2.1", "3.x", "4.x", "5.0" for messages.
const char* ReleaseName(DataRelease release);

// The layout of one conference's header file, MWORK\Mnnnn.PTR.
enum class HeaderLayout {
  kMissing,
  kEmpty,
  k140,      // release 2.1
  k158,      // releases 3.0 to 4.x
  k239,      // release 5.0
  kUnknown,  // no layout fits, or more than one fits equally well
};
HeaderLayout FindHeaderLayout(const std::string& mwork_host_dir, std::int64_t conference);

// The release one conference's files are in: the header layout and, for
// 158-byte headers, the shape of the first text record. Nothing for a
// conference without messages (`empty`) or one whose files fit no release
// (`problem` says which file and why).
struct ConferenceRelease {
  std::optional<DataRelease> release;
  bool empty = false;
  std::string problem;
  HeaderLayout layout = HeaderLayout::kMissing;  // what told it
};
ConferenceRelease FindConferenceRelease(const std::string& mwork_host_dir,
                                        std::int64_t conference);

// Record sizes of MWORK\MCONF.DAT (98, 100 or 256) and MWORK\FAREA.DAT (512
// or 1280) as their records show them; 0 when the file is missing or empty
// or no layout fits.
std::size_t ConferenceRecordSize(const std::string& mwork_host_dir);
std::size_t FileAreaRecordSize(const std::string& mwork_host_dir);

// Why a program that works on release 5.0 must not run here.
struct ReleaseProblem {
  // What was found and what to run: "This installation's data is release
  // 4.x; run up4xto50 first."
  std::string line;
  // The file that told, as FindRelease gives it: "MWORK\M0001.PTR holds
  // 158-byte headers".
  std::string evidence;
};

// Nothing when the installation is release 5.0.
std::optional<ReleaseProblem> CheckRelease50(const Installation& installation);

}  // namespace installation
