/*
 * Chooses the number of recoding threads and runs them over one queue of slot numbers. Submit
 * queues a slot; a worker in Work, or the caller inside Wait, takes it through RecodeQueued, which
 * recodes with the mutex released and then marks it done. That mutex guards the queue, the done
 * flags, the waited slot and the stop flag. Submit and Wait belong to one thread, as there is a
 * single waited slot and a single worker 0.
 */
#include "common/recode_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace convert {

namespace {

constexpr unsigned kMostThreads = 1024;

// ORVBBS_THREADS when it is set and not empty.
const char* ThreadsVariable() {
  const char* text = std::getenv("ORVBBS_THREADS");
  return text != nullptr && *text != '\0' ? text : nullptr;
}

// The whole text must be the number: "8x" stops from_chars early and gives nothing, as do "0" and
// "1025".
std::optional<unsigned> ThreadsOf(std::string_view value) {
  unsigned threads = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threads);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  if (threads < 1 || threads > kMostThreads) return std::nullopt;
  return threads;
}

}  // namespace

std::optional<std::string> ThreadsVariableProblem() {
  const char* text = ThreadsVariable();
  if (text == nullptr || ThreadsOf(text)) return std::nullopt;
  return "ORVBBS_THREADS=" + std::string(text) + " is not a whole number from 1 to " +
         std::to_string(kMostThreads) + "; set it to the number of threads, or unset it to " +
         "use every core. Nothing was converted.";
}

unsigned RecodeThreads() {
  if (const char* text = ThreadsVariable()) {
    if (const auto threads = ThreadsOf(text)) return *threads;
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

// Slots start as done, and without workers Submit never clears the flag, so Wait then returns at
// once.
RecodePool::RecodePool(unsigned threads, std::size_t slots, Recode recode)
    : recode_(std::move(recode)), done_(slots, true) {
  if (threads <= 1) return;
  // The workers take no signals: the screen's handlers run on the main thread.
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so blocking must come before the threads
  // start.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  for (unsigned worker = 1; worker < threads; ++worker)
    workers_.emplace_back([this, worker] { Work(worker); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

RecodePool::~RecodePool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  submitted_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void RecodePool::Submit(std::size_t slot) {
  if (workers_.empty()) {
    recode_(slot, 0);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_[slot] = false;
    queue_.push_back(slot);
  }
  submitted_.notify_one();
}

// May recode other slots first, from the front of the queue. Once the queue is empty and the slot
// still not done, another worker holds it and will notify.
void RecodePool::Wait(std::size_t slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_[slot] && !queue_.empty()) RecodeQueued(lock, 0);
  if (done_[slot]) return;
  waiting_ = true;
  waited_slot_ = slot;
  recoded_.wait(lock, [&] { return done_[slot]; });
  waiting_ = false;
}

// Entered and left with the lock held; the queue must not be empty.
void RecodePool::RecodeQueued(std::unique_lock<std::mutex>& lock, unsigned worker) {
  const std::size_t slot = queue_.front();
  queue_.pop_front();
  lock.unlock();
  recode_(slot, worker);
  lock.lock();
  done_[slot] = true;
  if (waiting_ && slot == waited_slot_) recoded_.notify_one();
}

void RecodePool::Work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    submitted_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping alone does not end a worker: queued slots are recoded first.
    if (queue_.empty()) return;  // stopping, nothing left
    RecodeQueued(lock, worker);
  }
}

}  // namespace convert
