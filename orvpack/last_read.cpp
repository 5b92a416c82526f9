#include "last_read.h"

#include "data/fs.h"
#include "data/orvlib.h"

LastReadReset ResetLastRead(std::int64_t conference) {
  if (conference < 1 || conference > NumberOfMessageAreas) return LastReadReset::kNoEntry;
  for (int user = 1; user <= NumberOfUsers; ++user) {
    const FsRangeLock record(usfile, static_cast<std::uint32_t>((user - 1) * SupplementalLength),
                             static_cast<std::uint32_t>(SupplementalLength));
    if (!record.locked()) return LastReadReset::kLocked;
    read_sup(user);
    MESSLMR[conference - 1].lmsgread = 0;
    save_sup(user);
  }
  return LastReadReset::kDone;
}
