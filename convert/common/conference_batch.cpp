/*
 * Collects prepared conferences and hands them to the journal as one list of units, either when a
 * limit is reached or when the caller asks.
 */
#include "common/conference_batch.h"

#include <string>
#include <utility>

#include "dos/interruption.h"

namespace convert {

bool ConferenceBatch::Add(std::unique_ptr<ConferenceFiles> files) {
  held_bytes_ += files->NewBytes();
  held_.push_back(std::move(files));
  if (held_.size() < kMaxConferences && held_bytes_ < kMaxNewBytes) return true;
  return PutInPlace();
}

bool ConferenceBatch::PutInPlace() {
  // Emptying the members first leaves the batch reusable on every return path. The local vector
  // keeps the files alive until the journal has finished with their units.
  std::vector<std::unique_ptr<ConferenceFiles>> held = std::move(held_);
  held_.clear();
  held_bytes_ = 0;
  if (held.empty()) return true;
  if (dos::InterruptionSignal() != 0) return false;
  std::vector<Journal::Unit> units;
  units.reserve(held.size());
  for (const std::unique_ptr<ConferenceFiles>& files : held) units.push_back(files->JournalUnit());
  std::string problem;
  if (journal_.PutInPlace(units, problem)) return true;
  for (const std::unique_ptr<ConferenceFiles>& files : held) files->NotPutInPlace(problem);
  return false;
}

}  // namespace convert
