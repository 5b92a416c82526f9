/*
 * Gathers sealed conferences and puts them in place with one journal commit, so that they share
 * the disk syncs. Results wait until the batch is full or is put in place; then come the journal
 * commit, the release of the live files, the renumbering and the clearing up, in that order. How
 * far this gets decides each conference's outcome.
 */
#include "pack_batch.h"

#include <algorithm>
#include <utility>

#include "dos/journal.h"
#include "installation/installation.h"
#include "pack_commit.h"

bool PackBatch::Add(std::int64_t conference, std::string description, ConferenceResult result) {
  // Added up before `result` is moved from.
  new_bytes_ += result.sealed->staged_bytes;
  waiting_.push_back({conference, std::move(description), std::move(result)});
  return waiting_.size() >= kMaxConferences || new_bytes_ >= kMaxNewBytes;
}

std::vector<BatchedResult> PackBatch::PutInPlace() {
  std::vector<BatchedResult> results;
  if (waiting_.empty()) return results;
  std::vector<dos::JournalUnit> units;
  std::vector<JournaledPack> packs;
  for (const Waiting& waiting : waiting_) {
    const SealedConference& sealed = *waiting.result.sealed;
    units.push_back(PackUnit(sealed.journaled, sealed.staged));
    packs.push_back(sealed.journaled);
  }

  dos::Journal journal = PackJournalFile(run_.installation.work_dir());
  std::string error;
  std::size_t carried = 0;
  const bool in_place = journal.Commit(units, error, &carried);
  if (!in_place && !journal.Exists()) {  // nothing was journaled, so nothing changed
    return Abandon("unable to write the journal " + journal.Path() + " (" + error + ")");
  }
  if (!in_place) {
    // The conferences from the first not carried out whole on are journaled:
    // the next run puts them in place.
    const std::size_t stopped = std::min(carried, waiting_.size() - 1);
    // With 5 conferences and 2 carried out, 0 and 1 are reported as packed and 2 as interrupted.
    // If all 5 were carried out and the commit still failed, `stopped` is held at 4, so one
    // conference is left to bear the error.
    for (std::size_t k = 0; k < stopped; ++k) Report(k, PackOutcome::kPacked, {}, results);
    Report(stopped, PackOutcome::kInterrupted, "unable to put its new files in place (" + error + ")",
           results);
    return results;
  }
  for (const Waiting& waiting : waiting_) {
    for (dos::SharedReader& file : *waiting.result.sealed->live) file.Close();
  }
  // On failure the journal has not been removed, so the next run can repeat this step for the
  // whole batch.
  if (!ApplyRenumbering(run_.installation, packs, run_.mconf_stream, error)) {
    Report(0, PackOutcome::kInterrupted, error, results);
    return results;
  }
  const std::vector<DeletedAttachments> deleted = FinishPacks(packs, journal);
  // The last Report empties `waiting_`, which also ends this loop; `sealed` must not be used after
  // that call.
  for (std::size_t k = 0; k < waiting_.size(); ++k) {
    const SealedConference& sealed = *waiting_[k].result.sealed;
    run_.attachments_deleted += deleted[k].count;
    run_.bytes_freed +=
        sealed.bytes_before - ConferenceFileBytes(sealed.journaled.paths) + deleted[k].bytes;
    Report(k, PackOutcome::kPacked, {}, results);
  }
  return results;
}

void PackBatch::Report(std::size_t k, PackOutcome outcome, std::string reason,
                       std::vector<BatchedResult>& results) {
  Waiting& waiting = waiting_[k];
  ConferenceResult result;
  result.outcome = outcome;
  result.counts = waiting.result.counts;
  result.reason = std::move(reason);
  results.push_back({waiting.conference, std::move(waiting.description), std::move(result)});
  if (k + 1 == waiting_.size() || outcome == PackOutcome::kInterrupted) {
    waiting_.clear();
    new_bytes_ = 0;
  }
}

std::vector<BatchedResult> PackBatch::Abandon(const std::string& reason) {
  std::vector<BatchedResult> results;
  for (Waiting& waiting : waiting_) {
    waiting.result.sealed->Abandon();
    const PackCounts& counts = waiting.result.counts;
    // None of these conferences is packed, so their counts come back out of the run's totals.
    run_.totals.removed -= counts.removed;
    run_.totals.saved -= counts.saved;
    run_.totals.examined -= counts.examined;
  }
  // The size is read afresh each turn: the last Report clears the list, and 0 ends the loop.
  for (std::size_t k = 0; k < waiting_.size();) Report(k++, PackOutcome::kNotPacked, reason, results);
  return results;
}
