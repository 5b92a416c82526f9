// The system records a new installation starts with: SYSDAT1.DAT, SYSDAT2.DAT
// and node 1's record in NODE.DAT, filled with the values the BBS expects
// before its sysop has changed any setting. Bytes no field covers are zero.
#pragma once

#include <string_view>

#include "records/records.h"

namespace installation {

// BBS name "Unnamed BBS", sysop "Joe Sysop", no aliases, data version 5.0.
sysdat1 DefaultSysdat1();
// The main directory (DOS form, no trailing backslash) followed by one
// backslash, so that file names can be appended directly.
sysdat2 Sysdat2For(std::string_view main_dir);
// A node on COM1 with a maximum of 2400 baud.
noderec DefaultNodeRecord();

}  // namespace installation
