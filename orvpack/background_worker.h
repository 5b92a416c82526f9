// A thread of its own that runs jobs one after another, in the order they
// were given, while the packer goes on: writing blocks of a new file,
// closing deleted files. Every signal is blocked on it, so the screen's
// handlers always run on the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class BackgroundWorker {
 public:
  BackgroundWorker();
  // Runs the jobs still waiting, then ends the thread.
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void Run(std::function<void()> job);
  // Returns when every job given so far has run; what a job wrote is then
  // visible to the caller.
  void Wait();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;  // a job was given, or the worker is to stop
  std::condition_variable idle_;  // the queue became empty and no job runs
  std::deque<std::function<void()>> jobs_;
  bool running_job_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
