// The last-read pointers of the conferences a /R run renumbered.
//
// Each renumbered conference leaves one change in the list MWORK\ORVPACK.LRD
// (see last_read_list.h) as its pack is put in place; one pass over USERS.SUP
// then applies every change of the run to each user's record at once: at the
// end of the run, or, after an interruption, at the start of the next run.
// A change sets the conference's pointer to 0 or, with --keep-last-read,
// to the new number of the last kept message at or below it.
//
// The pass takes the whole of USERS.SUP under one lock taken without
// waiting; a range that a node holds a lock in is halved until the node's
// record is alone, and that record is taken with the usual retries. The
// records move through memory a block at a time. A node that holds a record therefore makes the pass wait for it,
// never lose the node's update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SupplementalFile;

struct LastReadChange {
  std::int64_t conference = 0;
  bool keep_place = false;  // --keep-last-read: map the pointer instead of resetting it
  // The numbers the kept messages had before renumbering, in file order
  // (the message at position k got the number k + 1).
  std::vector<std::int32_t> kept_numbers;

  bool operator==(const LastReadChange&) const = default;
};

// The new numbers of one change, looked up by old number.
class LastReadMap {
 public:
  explicit LastReadMap(const LastReadChange& change);
  // 0 for a reset; else the new number of the kept message with the highest
  // old number at or below `pointer`, 0 when there is none.
  std::int32_t operator()(std::int32_t pointer) const;

 private:
  bool keep_place_ = false;
  std::vector<std::pair<std::int32_t, std::int32_t>> old_to_new_;  // ascending by old number
  // Where the old numbers lie close together (as they do), the answer for
  // every pointer from the lowest to the highest old number, looked up
  // directly: the pass asks once per user.
  std::int32_t lowest_ = 0;
  std::vector<std::int32_t> answers_;
};

enum class LastReadOutcome {
  kDone,
  kLocked,       // a user's record stayed locked by another program
  kWriteFailed,  // the list or the pass's progress could not be written
  kMisaligned,   // USERS.SUP holds no whole records of the users' layout
};

struct LastReadResult {
  LastReadOutcome outcome = LastReadOutcome::kDone;
  // Conferences of the list that have no entry in the records (MCONF.DAT
  // grew after the user files were opened): their pointers stay.
  std::vector<std::int64_t> without_entry;
  std::int64_t sup_bytes = 0;  // for kMisaligned: the length of USERS.SUP
};

// Applies the changes listed in ORVPACK.LRD to the records of USERS.SUP of
// users 1 to supplemental.users() and removes the list; nothing when there is none. On kLocked,
// kWriteFailed or kMisaligned the list stays (with the pass's progress), and running this
// again finishes it: every change reaches every user exactly once.
LastReadResult ApplyLastReadChanges(const SupplementalFile& supplemental);
