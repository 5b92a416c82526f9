// The run lock of an installation: where it is taken, one holder at a time,
// a wait for it, and nothing left behind by a holder that was killed.
#include "dos/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;
using Result = dos::RunLock::Result;

// Gives each test dir_. The tests create MWORK themselves, so that one of them can leave it out.
class RunLockTest : public orvtest::TempDirTest {};

TEST_F(RunLockTest, OneHolderAtATimeUntilItLetsGo) {
  fs::create_directory(dir_ / "MWORK");
  const std::string lock_dir = (dir_ / "MWORK").string();
  // Held by pointer so that reset() destroys the lock at a chosen moment, which is what releases
  // it.
  auto first = std::make_unique<dos::RunLock>();
  ASSERT_EQ(first->Take(lock_dir), Result::kTaken);
  dos::RunLock second;
  // Two objects in one process must exclude each other just as two programs do.
  EXPECT_EQ(second.Take(lock_dir), Result::kHeld);
  first.reset();
  EXPECT_EQ(second.Take(lock_dir), Result::kTaken);
}

TEST_F(RunLockTest, NoDirectoryHoldsNothing) {
  dos::RunLock lock;
  EXPECT_EQ(lock.Take((dir_ / "MWORK").string()), Result::kUnsupported);
  // Without the directory there is nothing to lock, and true lets the caller go on unlocked.
  EXPECT_TRUE(lock.TakeWaiting((dir_ / "MWORK").string()));
}

TEST_F(RunLockTest, AWaitEndsWhenTheHolderLetsGo) {
  fs::create_directory(dir_ / "MWORK");
  const std::string lock_dir = (dir_ / "MWORK").string();
  auto holder = std::make_unique<dos::RunLock>();
  ASSERT_EQ(holder->Take(lock_dir), Result::kTaken);
  // The delay lets the waiter find the lock held first; the expected message depends on that. Only
  // this thread touches holder until the join.
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.reset();
  });
  dos::RunLock waiter;
  testing::internal::CaptureStderr();
  const bool taken = waiter.TakeWaiting(lock_dir);
  const std::string said = testing::internal::GetCapturedStderr();
  release.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(said, "Waiting for the run lock on " + lock_dir + " (in use by another program)...\n");
  // A third lock is refused, which shows that the waiter really holds the lock and did not just
  // return true.
  dos::RunLock third;
  EXPECT_EQ(third.Take(lock_dir), Result::kHeld);
}

// The lock ends with its process: a run killed outright blocks nobody.
TEST_F(RunLockTest, AKilledHolderLeavesNothingBehind) {
  fs::create_directory(dir_ / "MWORK");
  const std::string lock_dir = (dir_ / "MWORK").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Forked before this process makes a RunLock, so the child inherits none. It reports one byte
  // and then pauses until it is killed.
  const pid_t child = ::fork();
  if (child == 0) {
    dos::RunLock lock;
    const char taken = lock.Take(lock_dir) == Result::kTaken ? 'y' : 'n';
    ::write(ready[1], &taken, 1);
    for (;;) ::pause();
  }
  char taken = 0;
  // Blocks until the child has tried the lock, so the kHeld check below cannot run too early.
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(taken, 'y');
  dos::RunLock lock;
  EXPECT_EQ(lock.Take(lock_dir), Result::kHeld);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for by now, so the kernel has closed its files and dropped its
  // locks.
  EXPECT_EQ(lock.Take(lock_dir), Result::kTaken);
  // An iterator equals the end iterator only when the directory is empty.
  EXPECT_EQ(fs::directory_iterator(lock_dir), fs::directory_iterator()) << "no file in MWORK";
}

}  // namespace
