/*
 * Takes an exclusive flock on a directory and keeps it through the open descriptor in fd_, whose
 * closing gives it up. TakeWaiting repeats the non-blocking Take between short pauses, so an
 * interruption can end the wait, and reports its start and outcome.
 */
#include "dos/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "dos/dos.h"
#include "dos/file_wait.h"
#include "dos/interruption.h"

namespace dos {
namespace {

constexpr int kPollMs = 100;

std::string WaitName(const std::string& lock_dir) { return "the run lock on " + lock_dir; }

}  // namespace

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

RunLock::Result RunLock::Take(const std::string& lock_dir) {
  // Taking again gives up a lock this object already holds; a second descriptor for the same
  // directory would otherwise conflict with the first.
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(lock_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return Result::kUnsupported;
  int status = 0;
  do {
    status = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  if (status == 0) return Result::kTaken;
  // errno is examined before close, which may overwrite it.
  const bool held = errno == EWOULDBLOCK;
  ::close(fd_);
  fd_ = -1;
  return held ? Result::kHeld : Result::kUnsupported;
}

bool RunLock::TakeWaiting(const std::string& lock_dir) {
  if (InterruptionSignal() != 0) return false;
  // Anything but kHeld ends the wait, so true also covers kUnsupported, where no lock is held.
  if (Take(lock_dir) != Result::kHeld) return true;
  const auto started = std::chrono::steady_clock::now();
  const auto waited_ms = [&started] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count());
  };
  ReportFileWait({WaitName(lock_dir), "run lock", 0, FileWaitStage::kWaiting});
  while (PauseUnlessInterrupted(kPollMs)) {
    if (Take(lock_dir) != Result::kHeld) {
      ReportFileWait({WaitName(lock_dir), "run lock", waited_ms(), FileWaitStage::kGranted});
      return true;
    }
  }
  ReportFileWait({WaitName(lock_dir), "run lock", waited_ms(), FileWaitStage::kInterrupted});
  return false;
}

std::string RunLockHeldLine(const std::string& lock_dir) {
  return std::string(program_invocation_short_name) +
         ": another program is changing this installation (it holds the run lock on " + lock_dir +
         "); try again when it has finished";
}

}  // namespace dos
