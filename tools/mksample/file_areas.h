// The file areas: FAREA.DAT and each area's file list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installation.h"
#include "options.h"

struct AreaPlan {
  int number = 0;         // from 1: FAREA.DAT record
  std::string name;       // shown by the programs
  std::string list_name;  // "AREA1.LST", in FILES
  std::int64_t entries = 0;
};

std::vector<AreaPlan> PlanFileAreas(const Options& options);

// FAREA.DAT (1280-byte records for 5.0, 512 before) and the lists, in the
// 4.0 column layout for 4.x and 5.0 and the 3.3 layout before. Returns the
// number of list lines written.
std::int64_t WriteFileAreas(const Installation& installation, const Options& options,
                            const std::vector<AreaPlan>& areas);
