// delete / undelete: sets or clears the deleted flag of one message, under
// the lock of its header record (read, changed and written whole while the
// lock is held, then synced). The index record carries no flag. The caller
// holds the suite's run lock.
#pragma once

#include <cstdint>
#include <string>

#include "installation/installation.h"

enum class FlagOutcome {
  kChanged,
  kAlready,  // the flag already stood so: nothing written
  kFailed,   // no such message, or its header could not be read or written
};

struct FlagResult {
  FlagOutcome outcome = FlagOutcome::kFailed;
  std::string error;
};

FlagResult SetDeletedFlag(const installation::Installation& installation, std::int64_t conference, std::int32_t number, bool deleted);
