// What release an installation's data files are in, told by their content:
// the data version words of SYSDAT1.DAT where they say 5.0 (only UP4XTO50 and
// the 5.0 installer write them), and otherwise the record layouts and the
// shape of the message texts. Record sizes alone do not tell: 50 conference
// records of 2.1 are as long as 49 of 3.x, 239 headers of 4.x as long as 158
// of 5.0. Each candidate layout is therefore tried on the records themselves
// (a date where a header starts, the index's message numbers where the
// header keeps them, NUL-ended text fields, zero reserved bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace convert {

enum class Release { k21, k3x, k4x, k50 };

// "2.1", "3.x", "4.x", "5.0".
const char* ReleaseName(Release release);

// The layout a conference's header file is in.
enum class HeaderFile {
  kMissing,
  kEmpty,
  k140,      // release 2.1
  k158,      // releases 3.0 to 4.x
  k239,      // release 5.0
  kUnknown,  // no layout fits, or more than one fits equally well
};

// Examines MWORK\Mnnnn.PTR (with Mnnnn.IDX where there is one).
HeaderFile ExamineHeaders(const std::string& mwork, std::int64_t conference);

// The release a conference's files are in: the header layout and, for
// 158-byte headers, the shape of the first text record (an implode stream
// in 3.x, a method word in 4.x). Nothing for a conference without messages;
// `problem` says what does not fit when the files match no release.
struct ConferenceRelease {
  std::optional<Release> release;
  bool empty = false;
  std::string problem;
};
ConferenceRelease ExamineConference(const std::string& mwork, std::int64_t conference);

// The layout of MWORK\MCONF.DAT: record size 98 (2.1), 100 (3.x) or 256
// (4.0 on), or 0 when none fits.
std::size_t ConferenceRecordSize(const std::string& mwork);

// The layout of MWORK\FAREA.DAT: record size 512 (up to 4.x) or 1280
// (5.0), or 0 when there is none or no layout fits.
std::size_t FileAreaRecordSize(const std::string& mwork);

// The installation as a whole: the oldest and newest release among its
// parts (MCONF.DAT and every conference). A run stopped part-way leaves
// two releases side by side. A damaged conference does not hide the others.
struct Survey {
  bool installation = false;      // the directory has an MWORK subdirectory
  bool stamped_50 = false;        // SYSDAT1.DAT's version words say 5.0
  std::optional<Release> oldest;  // nothing when no part tells
  std::optional<Release> newest;
  std::int64_t conferences = 0;
  std::string problem;            // the first part that fits no release: file and why
};
Survey SurveyInstallation(const std::string& bbs_dir);

}  // namespace convert
