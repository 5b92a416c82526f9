// The users of the sample and the user files of every release.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conferences.h"
#include "file_areas.h"
#include "installation.h"
#include "options.h"

// Who posts: the users, in USERS.DAT order.
struct Cast {
  std::vector<std::string> names;
  std::vector<std::string> aliases;  // equal to the names without --aliases
  std::vector<std::int32_t> posted;  // messages sent, counted as they are made
};

Cast MakeCast(const Options& options);

// USERS.DAT and USERS.IDX for every release; USERS.SUP (and ALIAS.IDX with
// aliases) from 4.x on; the per-conference Mnnnn.LMR / Mnnnn.WAT and per-area
// Fnnnn.USR files before.
void WriteUserFiles(const Installation& installation, const Options& options, const Cast& cast,
                    const std::vector<ConferencePlan>& conferences,
                    const std::vector<AreaPlan>& areas);
