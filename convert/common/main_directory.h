// The main directory that SYSDAT2.DAT stores ("C:\BBS\") must be the
// directory a converter runs in: the file lists' paths in FAREA.DAT are read
// on its drive, and a drive variable left pointing at another installation
// would have the run change that one. An unmapped drive is inferred from the
// current directory, as LISTBIN does.
#pragma once

#include <string>

#include "common/progress.h"
#include "installation/installation.h"

namespace convert {

// True when SYSDAT2.DAT is absent or its main directory resolves (through
// the drive map, to which an inferred drive is added) to the installation's;
// otherwise reports both host paths and the variable to set, and returns
// false.
bool MainDirectoryIsHere(installation::Installation& installation, Progress& progress);

}  // namespace convert
