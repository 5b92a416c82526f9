// FAREA.DAT: whole records, and a file list for every area.
#pragma once

#include <cstdint>

#include "installation/installation.h"
#include "report.h"

// Checks the records and, when `check_list_paths` (the stored main directory
// is this one, so the paths lead into this installation), that every list
// path resolves through the installation's drive map to an existing file.
// Returns the number of whole records.
std::int64_t CheckFileAreas(const installation::Installation& installation,
                            bool check_list_paths, int share, Report& report);
