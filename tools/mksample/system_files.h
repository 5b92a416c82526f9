// SYSDAT1.DAT, SYSDAT2.DAT and NODE.DAT in the main directory.
#pragma once

#include "installation.h"
#include "options.h"

// The BBS name the sample stores in SYSDAT1.DAT.
inline constexpr const char* kSampleBbsName = "The Sample Board";

// The three system records: the defaults INSTALL writes, the sample's BBS
// name, the alias flag and the data version of the release.
void WriteSystemFiles(const Installation& installation, const Options& options);
