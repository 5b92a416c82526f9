// The files that carry the last-read changes of a /R run until the pass over
// USERS.SUP has applied them, so that a run stopped at any moment and run
// again applies each change exactly once.
//
// MWORK\ORVPACK.LRD, the list: one line per change, appended and forced to
// disk as each batch of renumbered conferences is put in place:
//   "conference 3 reset end" or "conference 3 keep 4 1 2 5 9 end"
// (keep: the count, then the old numbers of the kept messages). A line cut
// short by an interruption is not a change; the next append replaces it.
// Changes the list already ends with are not appended again: finishing a
// journaled batch again must not list a change twice, and an append cut
// short leaves the first of its changes whole.
//
// MWORK\ORVPACK.LRP, the pass's progress, used while the list holds a change
// that keeps places (applying it twice would map a pointer twice): before
// each locked range of records is written (the whole file where nothing
// else holds a lock in it), it names the range and, per user, a check value
// of the user's listed pointers before and after the change. A pass
// stopped inside the range then tells each user's record apart: as
// after (written: left alone), as before (not yet: changed now), or neither
// (a node set it since: left alone).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "last_read.h"

namespace installation {
class Installation;
}

// Appends `changes` to the list in one durable write, leaving out the first
// ones when the list already ends with them. False when it cannot be
// written.
bool RecordLastReadChanges(const installation::Installation& installation,
                           const std::vector<LastReadChange>& changes);
// The complete lines of the list; nothing when there is no list.
std::optional<std::vector<LastReadChange>> ReadLastReadChanges(
    const installation::Installation& installation);

struct LastReadProgress {
  std::int64_t first_user = 1;  // users before it have every change
  std::vector<std::int64_t> conferences;  // the listed conferences the checks cover
  // Per user from first_user on, the check values of the range being written.
  std::vector<std::uint32_t> before;
  std::vector<std::uint32_t> after;
};

// Replaces the progress file, durably. False when it cannot be written.
bool WriteLastReadProgress(const installation::Installation& installation,
                           const LastReadProgress& progress);
// Nothing when there is none or it is incomplete.
std::optional<LastReadProgress> ReadLastReadProgress(
    const installation::Installation& installation);

// Removes the progress file and then the list, durably.
bool ForgetLastReadChanges(const installation::Installation& installation);

// Host paths of the list and of the progress file.
std::string LastReadListPath(const installation::Installation& installation);
std::string LastReadProgressPath(const installation::Installation& installation);
