// Sets every user's last-read pointer of one conference to 0 in USERS.SUP.
#pragma once

#include <cstdint>

// Each user's supplemental record stays locked from its read to its save,
// so a node updating the same record at that moment loses nothing. Returns
// false, touching nothing, when the conference has no entry in the records
// (MCONF.DAT grew after the user files were opened).
bool ResetLastRead(std::int64_t conference);
