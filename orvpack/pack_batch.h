// Sealed conferences put in place together. Each conference put in place on
// its own costs some eight syncs (its three new files, MWORK before and after
// its journal line, the line, MCONF.DAT, the last-read list), which is most
// of the run on a base of many small conferences. A batch takes up to
// kMaxConferences conferences or kMaxNewBytes of new files and puts them in
// place with one journal commit (their new files forced to the disk one
// after the other, MWORK synced once, one line write), one sync of MCONF.DAT
// and of the last-read list, and one sync of MWORK after the clearing up.
//
// Its conferences' live files stay held deny-write until the batch is in
// place, so the bounds also bound how long a node may have to wait.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conference_packer.h"

// What became of one conference of a batch.
struct BatchedResult {
  std::int64_t conference = 0;
  std::string description;
  ConferenceResult result;  // kPacked, kNotPacked or kInterrupted
};

class PackBatch {
 public:
  static constexpr std::size_t kMaxConferences = 64;
  static constexpr std::int64_t kMaxNewBytes = std::int64_t{64} << 20;

  explicit PackBatch(PackRun& run) : run_(run) {}
  PackBatch(const PackBatch&) = delete;
  PackBatch& operator=(const PackBatch&) = delete;

  bool Empty() const { return waiting_.empty(); }
  // Adds conference `conference`'s sealed pack (`result`, kSealed). True when
  // the batch is full: it is then to be put in place.
  bool Add(std::int64_t conference, std::string description, ConferenceResult result);
  // Puts every conference of the batch in place, in order, and empties it.
  // A kInterrupted result ends the list: the conferences after it are in the
  // journal, and the next run finishes them.
  std::vector<BatchedResult> PutInPlace();

 private:
  struct Waiting {
    std::int64_t conference;
    std::string description;
    ConferenceResult result;
  };

  std::vector<BatchedResult> Abandon(const std::string& reason);
  // Adds waiting conference `k`'s result; the batch is empty after the
  // last one, or after an interrupted one (which ends the run).
  void Report(std::size_t k, PackOutcome outcome, std::string reason,
              std::vector<BatchedResult>& results);

  PackRun& run_;
  std::vector<Waiting> waiting_;
  std::int64_t new_bytes_ = 0;
};
