// The steps of UP4XTO50, in the order main runs them. Each reports its
// progress and its problems through `progress` and returns false when it
// could not finish, so that main runs no later step. Each puts its new files
// in place under the journal, one unit at a time, and skips the units the
// journal holds as done (a run killed or interrupted earlier).
#pragma once

#include <string>

#include "common/journal.h"
#include "common/progress.h"

namespace up4xto50 {

// Step 1: SYSDAT1.DAT must be readable and writable before anything else is
// changed; its version words are stamped only at the end (StampRelease50).
enum class SystemRecord {
  kMissing,  // no SYSDAT1.DAT: nothing to stamp
  kReady,
  kProblem,  // there, but not readable and writable: nothing is converted
};
SystemRecord CheckSystemRecord(const std::string& sysdat1_path, convert::Progress& progress);

// Step 2: every conference's 158-byte headers to 239 bytes.
bool ConvertMessageHeaders(const std::string& mwork, convert::Journal& journal,
                           convert::Progress& progress);

// Step 3: every file-area record gains 768 zero bytes.
bool ConvertFileAreas(const std::string& mwork, convert::Journal& journal,
                      convert::Progress& progress);

// Step 4: node 1's four menus get their doubled first field.
bool ConvertMenus(const std::string& nwork, convert::Journal& journal,
                  convert::Progress& progress);

// Last: the data version words of SYSDAT1.DAT become 5 and 0.
bool StampRelease50(const std::string& bbs_dir, convert::Journal& journal,
                    convert::Progress& progress);

}  // namespace up4xto50
