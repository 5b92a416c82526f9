// The five steps of UP33TO40, in the order main runs them. Each reports its
// progress and its problems through `progress`; main runs no later step
// once a step has reported a problem. Each puts its new
// files in place under the journal, one unit at a time, and skips the units
// the journal holds as done (a run killed or interrupted earlier).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/journal.h"
#include "common/progress.h"
#include "installation/installation.h"

namespace up33to40 {

struct UserStep {
  std::optional<std::int64_t> users;  // records of USERS.DAT, when known
  bool converted = false;             // USERS.DAT is in the 4.0 layout
};

// Step 1: copies every user's name into the alias field of USERS.DAT.
UserStep ConvertUsers(const std::string& mwork, convert::Journal& journal,
                      convert::Progress& progress);

// Step 2: ALIAS.IDX as a copy of USERS.IDX (every alias equals its name).
void CreateAliasIndex(const std::string& mwork, convert::Journal& journal,
                      convert::Progress& progress);

// Step 3: MCONF.DAT to 256-byte records, every text recompressed. Returns the
// number of conferences (0 without MCONF.DAT), or nothing when MCONF.DAT is
// there but could not be taken.
std::optional<std::int64_t> ConvertMessageBase(const std::string& mwork,
                                               convert::Journal& journal,
                                               convert::Progress& progress);

// Step 4: USERS.SUP from the per-conference LMR/WAT and per-area USR files,
// which are deleted in the same unit.
void CreateSupplementalFile(const std::string& mwork, std::optional<std::int64_t> users,
                            std::optional<std::int64_t> conferences, convert::Journal& journal,
                            convert::Progress& progress);

// Step 5: every area's file list re-flowed into the 4.0 layout.
void ConvertFileLists(const installation::Installation& installation, convert::Journal& journal,
                      convert::Progress& progress);

}  // namespace up33to40
