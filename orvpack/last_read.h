// Sets every user's last-read pointer of one conference to 0 in USERS.SUP.
#pragma once

#include <cstdint>

enum class LastReadReset {
  kDone,
  kNoEntry,  // the conference has no entry in the records; nothing touched
  kLocked,   // a user's record stayed locked by another program
};

// Each user's supplemental record stays locked from its read to its save,
// so a node updating the same record at that moment loses nothing. A record
// whose lock is refused (after the shared-file layer's retries) ends the
// reset there; the users before it are reset, and running it again resets
// them all. kNoEntry, touching nothing, when the conference has no entry in
// the records (MCONF.DAT grew after the user files were opened).
LastReadReset ResetLastRead(std::int64_t conference);
