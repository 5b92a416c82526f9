// The workers of RecodePipeline: threads that run a recode function on
// numbered slots handed to them, in the order handed, one slot per worker at
// a time. The thread that hands the slots out is one of the workers: while it
// waits for a result it recodes the slots nobody has taken yet, so `threads`
// threads recode in all and the caller rarely sleeps.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace convert {

// Threads that recode texts: ORVBBS_THREADS when it is a whole number from 1
// to 1024 (1: everything on the calling thread, no workers), else the cores
// this process may run on.
unsigned RecodeThreads();

// The line that refuses a run when ORVBBS_THREADS is set (not empty) but not
// such a number; nothing when it is fine.
std::optional<std::string> ThreadsVariableProblem();

class RecodePool {
 public:
  // recode(slot, worker) is called on worker `worker` (0 .. threads - 1;
  // worker 0 is the thread that calls Submit and Wait).
  using Recode = std::function<void(std::size_t slot, unsigned worker)>;

  // With one thread there are no other workers: Submit recodes at once.
  RecodePool(unsigned threads, std::size_t slots, Recode recode);
  // Lets the workers finish the slots in hand and ends them.
  ~RecodePool();
  RecodePool(const RecodePool&) = delete;
  RecodePool& operator=(const RecodePool&) = delete;

  // Hands a slot to the workers. The caller leaves the slot alone until Wait.
  void Submit(std::size_t slot);
  // Waits until a submitted slot has been recoded, recoding the slots still
  // queued meanwhile; it sleeps only while the other workers hold every
  // slot not yet done.
  void Wait(std::size_t slot);

 private:
  void Work(unsigned worker);
  // Recodes the first queued slot as `worker`; the lock is let go meanwhile.
  void RecodeQueued(std::unique_lock<std::mutex>& lock, unsigned worker);

  Recode recode_;
  std::mutex mutex_;
  std::condition_variable submitted_;   // a slot waits in queue_, or stopping_
  std::condition_variable recoded_;     // the waited slot is done
  std::deque<std::size_t> queue_;       // submitted slots not yet taken
  std::vector<bool> done_;              // per slot: recoded since its Submit
  bool waiting_ = false;                // Wait sleeps on recoded_ for waited_slot_
  std::size_t waited_slot_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace convert
