// SYSDAT1.DAT and SYSDAT2.DAT: is this a 5.0 installation, and does it
// describe the directory the checker runs in.
#pragma once

#include <optional>
#include <string>

#include "installation/installation.h"
#include "records/records.h"
#include "report.h"

struct SystemFacts {
  sysdat1 system{};
  bool main_directory_here = true;  // SYSDAT2.DAT's main directory is the current one
};

// The system record, or nothing after printing one line on stderr that says
// why the installation cannot be checked (no SYSDAT1.DAT, not whole, another
// release). The stored main directory's drive, when it is inferred, is added
// to the installation's drive map, so that FAREA.DAT's list paths resolve
// through it afterwards.
std::optional<SystemFacts> CheckSystemFiles(installation::Installation& installation,
                                            Report& report);
