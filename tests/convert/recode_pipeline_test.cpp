// The recode pipeline: jobs come back in the order read, recoded by as many
// threads as asked (the calling thread one of them), with reading never more
// than a window ahead; a failed read ends
// reading; a loop left early waits for the jobs in flight.

#include "common/recode_pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The reader sets `number`; Recode fills in the rest. No square is negative, so -1 shows a job
// that was not recoded.
struct Job {
  std::int64_t number = 0;
  std::int64_t square = -1;
  std::thread::id recoded_on;
};

// Each worker's work area counts the jobs it recoded.
struct Counter {
  int jobs = 0;
};

// Writes only to the job and counter it is handed, so it needs no lock.
void Recode(Job& job, Counter& counter) {
  job.square = job.number * job.number;
  job.recoded_on = std::this_thread::get_id();
  ++counter.jobs;
}

TEST(RecodePipeline, JobsComeBackInOrderWithReadingAWindowAhead) {
  for (const unsigned threads : {1u, 2u, 7u}) {
    convert::RecodePipeline<Job, Counter> pipeline(threads, Recode);
    // 2 threads allow 16 jobs ahead and 7 allow 56; a single thread reads one job at a time.
    const std::int64_t window = threads == 1 ? 1 : threads * 8;
    // No job at all, fewer jobs than the 16 or 56 of a window, and far more than either.
    for (const std::int64_t count : {0, 1, 5, 1000}) {
      std::int64_t read = 0;
      std::int64_t taken = 0;
      std::int64_t farthest_ahead = 0;
      std::set<std::thread::id> recoding;
      // `read` and `taken` are plain integers shared with the loop below, so the test counts on
      // the reader not running at the same time as that loop.
      auto run = pipeline.Start(count, [&](Job& job) {
        job.number = read++;
        // `read` already includes this job, so the very first read counts as 1 ahead.
        farthest_ahead = std::max(farthest_ahead, read - taken);
        return true;
      });
      for (std::int64_t i = 0; i < count; ++i) {
        const Job& job = run.Next();
        ++taken;
        ASSERT_EQ(job.number, i) << threads << " threads";
        ASSERT_EQ(job.square, i * i) << threads << " threads";
        recoding.insert(job.recoded_on);
      }
      EXPECT_EQ(read, count);
      // Only an upper bound: with jobs this short a thread may get none.
      EXPECT_LE(recoding.size(), threads) << threads << " threads";
      // With no jobs the set stays empty, so there is no thread to compare.
      if (threads == 1 && count > 0) {
        EXPECT_EQ(recoding, std::set{std::this_thread::get_id()});
      }
      EXPECT_LE(farthest_ahead, window) << threads << " threads";
    }
  }
}

TEST(RecodePipeline, AFailedReadEndsReadingAndIsNotRecoded) {
  for (const unsigned threads : {1u, 3u}) {
    convert::RecodePipeline<Job, Counter> pipeline(threads, Recode);
    std::int64_t read = 0;
    auto run = pipeline.Start(100, [&](Job& job) {
      job.number = read++;
      // Clears any earlier result, so that -1 below proves Recode skipped this job.
      job.square = -1;
      return job.number != 10;
    });
    for (std::int64_t i = 0; i < 10; ++i) EXPECT_EQ(run.Next().square, i * i);
    // The failed job is still handed out, in its turn after the ten good ones.
    const Job& failed = run.Next();
    EXPECT_EQ(failed.number, 10);
    EXPECT_EQ(failed.square, -1);
    // Jobs 0 to 9 and the failing 10 make 11 reads, although 100 were asked for.
    EXPECT_EQ(read, 11) << threads << " threads";
  }
}

TEST(RecodePipeline, ALoopLeftEarlyLeavesThePipelineReadyForTheNextRun) {
  convert::RecodePipeline<Job, Counter> pipeline(4, Recode);
  for (int round = 0; round < 20; ++round) {
    std::int64_t read = 0;
    // `run` is declared after `read` and so is destroyed first, while the reader's reference is
    // still valid.
    auto run = pipeline.Start(500, [&](Job& job) {
      job.number = read++;
      return true;
    });
    // Round 0 takes no job and round 19 takes 19 of the 500. Numbers starting at 0 again show that
    // nothing is left over from the round before.
    for (int i = 0; i < round; ++i) EXPECT_EQ(run.Next().number, i);
  }
}

TEST(RecodeThreads, TheVariableOrTheCores) {
  unsetenv("ORVBBS_THREADS");
  const unsigned cores = convert::RecodeThreads();
  EXPECT_GE(cores, 1u);
  // Whole numbers from 1 to 1024 are taken as they are; values outside that range or with other
  // characters fall back to the cores.
  const struct {
    const char* value;
    unsigned threads;
  } cases[] = {{"1", 1}, {"3", 3}, {"1024", 1024}, {"0", cores},  {"1025", cores},
               {"-2", cores}, {"two", cores}, {"4x", cores}, {"", cores}};
  for (const auto& c : cases) {
    setenv("ORVBBS_THREADS", c.value, 1);
    EXPECT_EQ(convert::RecodeThreads(), c.threads) << '"' << c.value << '"';
  }
  // Keeps the last case's value from reaching later tests in this process.
  unsetenv("ORVBBS_THREADS");
}

}  // namespace
