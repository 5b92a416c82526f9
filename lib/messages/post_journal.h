// A message posted beside on-line nodes is all there or not there at all.
//
// Before the first byte is appended, the poster writes the journal
// MWORK\ORVMSG.JNL (dos/journal.h) with one unit: the conference, the
// lengths of its PTR, IDX and TXT files before the post, the bytes the post
// appends to each, and the conference's MCONF.DAT record before and after
// (its `highest` raised). A unit is valid only whole, with its line end.
// Then the poster appends, syncs the files, writes the record and syncs it,
// and removes the journal: that removal marks the post done.
//
// A journal found later belongs to a post that was killed. Rolling it back
// cuts each file back to its old length, but only where what follows that
// length is exactly (a prefix of) what the post appended, so that a message
// a node wrote since is never cut; and it puts the old record back only
// where the record is still the one the post wrote. Then the journal goes.
// Callers hold the suite's run lock on MWORK.
#pragma once

#include <cstdint>
#include <string>

#include "records/records.h"

namespace msgbase {

inline constexpr const char* kPostJournalName = "ORVMSG.JNL";

struct PostJournal {
  std::int64_t conference = 0;
  std::int64_t ptr_bytes = 0;  // the files' lengths before the post
  std::int64_t idx_bytes = 0;
  std::int64_t txt_bytes = 0;
  std::string ptr_added;       // the bytes the post appends to each
  std::string idx_added;
  std::string txt_added;
  messconf before{};           // the conference's record before and after
  messconf after{};
};

// Writes the journal durably into host directory `mwork_host_dir`; false
// with `error` set when it could not be written (nothing is then in place).
bool WritePostJournal(const std::string& mwork_host_dir, const PostJournal& journal,
                      std::string& error);

// Removes the journal and syncs the directory: the post is done. False when
// the removal could not be made durable.
bool RemovePostJournal(const std::string& mwork_host_dir);

enum class RollBackOutcome {
  kNone,        // no journal: nothing was unfinished
  kRolledBack,  // an unfinished post was taken back (or had left nothing)
  kFailed,      // a file could not be opened, cut or synced; the journal stays
};

struct RollBackResult {
  RollBackOutcome outcome = RollBackOutcome::kNone;
  std::int64_t conference = 0;
  std::string message;  // for kRolledBack and kFailed: what happened
};

// Takes back the post of a journal left in `mwork_host_dir` (see above).
// The files are held deny-write and the record locked while it works.
RollBackResult RollBackUnfinishedPost(const std::string& mwork_host_dir);

}  // namespace msgbase
