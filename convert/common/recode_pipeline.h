// Message texts recoded on all cores. A converter's message loop reads each
// message and writes its result on one thread, in order; between the two the
// texts are recoded by a pool of workers. Reading runs ahead of writing by a
// fixed window of messages, so memory stays bounded whatever the conference,
// and results come back in the order the messages were read, so the files
// come out byte for byte as a run on one thread writes them.
//
//   RecodePipeline<Message, CodecWork> texts(RecodeThreads(), recode);
//   auto run = texts.Start(messages, read);   // read(Message&) on this thread
//   for (j = 1 ... messages) {
//     Message& message = run.Next();          // read and recoded
//     ... write it, or stop ...
//   }
//
// `recode(Message&, CodecWork&)` runs on a worker with that worker's own
// CodecWork. With one thread there are no workers: Next reads the message and
// recodes it on the calling thread, exactly the old loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/recode_pool.h"

namespace convert {

template <typename Job, typename Work>
class RecodePipeline {
 public:
  using Recode = std::function<void(Job&, Work&)>;
  // Reads the next job; false when reading cannot go on (the job then tells
  // why, it is not recoded, and nothing after it is read).
  using Read = std::function<bool(Job&)>;

  // Messages in flight per worker: enough to keep every worker busy while
  // texts of very different sizes go through.
  static constexpr std::size_t kJobsPerThread = 8;

  RecodePipeline(unsigned threads, Recode recode)
      : jobs_(threads > 1 ? threads * kJobsPerThread : 1),
        works_(threads),
        recode_(std::move(recode)),
        pool_(threads, jobs_.size(), [this](std::size_t slot, unsigned worker) {
          recode_(jobs_[slot], works_[worker]);
        }) {}

  // One pass over `count` jobs. Its destructor waits for the jobs still being
  // recoded, so a loop may be left at any point.
  class Run {
   public:
    Run(RecodePipeline& pipeline, std::int64_t count, Read read)
        : p_(pipeline), count_(count), read_(std::move(read)) {}
    ~Run() {
      for (std::int64_t index = next_take_; index < next_read_; ++index)
        if (index != unread_) p_.pool_.Wait(p_.SlotOf(index));
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The next job in order, read and recoded (a job whose read failed: read
    // only). Not to be called after such a job, nor more than `count` times.
    // The job stays the caller's until the next call.
    Job& Next() {
      ReadAhead();
      const std::int64_t index = next_take_++;
      const std::size_t slot = p_.SlotOf(index);
      if (index != unread_) p_.pool_.Wait(slot);
      return p_.jobs_[slot];
    }

   private:
    // Reads jobs up to the window's end (the slot of the job handed out last
    // is free again: its caller has moved on).
    void ReadAhead() {
      const auto window = static_cast<std::int64_t>(p_.jobs_.size());
      while (reading_ && next_read_ < count_ && next_read_ < next_take_ + window) {
        const std::size_t slot = p_.SlotOf(next_read_);
        if (read_(p_.jobs_[slot])) {
          p_.pool_.Submit(slot);
        } else {
          reading_ = false;
          unread_ = next_read_;
        }
        ++next_read_;
      }
    }

    RecodePipeline& p_;
    const std::int64_t count_;
    Read read_;
    std::int64_t next_read_ = 0;  // jobs are numbered from 0
    std::int64_t next_take_ = 0;
    bool reading_ = true;
    std::int64_t unread_ = -1;  // the job whose read failed
  };

  Run Start(std::int64_t count, Read read) { return Run(*this, count, std::move(read)); }

 private:
  std::size_t SlotOf(std::int64_t index) const {
    return static_cast<std::size_t>(index) % jobs_.size();
  }

  std::vector<Job> jobs_;
  std::vector<Work> works_;
  Recode recode_;
  RecodePool pool_;  // last: its threads end before the jobs and works go
};

}  // namespace convert
