/*
 * Keeps the waiting jobs in a queue under one mutex: Run adds a job and wakes the thread, Work
 * takes it out and runs it, Wait sleeps until nothing is queued or running.
 */
#include "background_worker.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

BackgroundWorker::BackgroundWorker() {
  sigset_t all{};
  sigset_t previous{};
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so blocking must come first.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([this] { Work(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

BackgroundWorker::~BackgroundWorker() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void BackgroundWorker::Run(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void BackgroundWorker::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !running_job_; });
}

void BackgroundWorker::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and every job has run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    running_job_ = true;
    // Unlocked so that Run can queue more meanwhile; running_job_ keeps Wait from taking an empty
    // queue for finished work.
    lock.unlock();
    job();
    lock.lock();
    running_job_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}
