// Retrying an open or a lock that another process refuses. Every attempt
// that ends in "access denied" is tried again after dos::RetryDelayMs()
// (ORVBBS_RETRY_MS), up to the policy's number of attempts; every other
// failure ends the retries at once. Ctrl-C, SIGTERM or SIGHUP (noted by
// dos::CatchInterruptions) ends a wait at once, so that the caller stops
// where it is.
#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "dos/dos.h"
#include "dos/file_wait.h"
#include "dos/interruption.h"

namespace dos {

struct RetryPolicy {
  int attempts = kRetryAttempts;
  // A wait that lasts beyond a second is announced and a refusal to the end
  // reported (file_wait.h).
  bool announced = true;
};

// The programs wait for a node as the DOS programs did: a minute of
// attempts, announced.
inline constexpr RetryPolicy kWaitForNodes{kRetryAttempts, true};
// A checker that never waits long for a node: three attempts, silently;
// then the file counts as in use.
inline constexpr RetryPolicy kBriefAttempts{3, false};

// One attempt at an open or a lock: `held` when another process's open or
// lock refused it (rather than, say, a directory where a file should be).
struct Attempted {
  Error error = Error::kNone;
  bool held = false;
};

inline Attempted LockAttempt(Error error) { return {error, error == Error::kAccessDenied}; }

// Runs `attempt` under `policy` and returns the last attempt. After the last
// refused attempt errno is EACCES; after an interruption, EINTR. The file
// `name_of()` names and the `request` refused appear in the wait messages.
template <typename Attempt, typename NameOf>
Attempted Retry(const RetryPolicy& policy, Attempt attempt, NameOf name_of, std::string request) {
  const int delay_ms = RetryDelayMs();
  const auto start = std::chrono::steady_clock::now();
  FileWaitWatch<NameOf> watch(name_of, std::move(request));
  for (int attempts = 1;; ++attempts) {
    const Attempted attempted = attempt();
    if (attempted.error == Error::kNone) {
      if (policy.announced) watch.Granted();
      return attempted;
    }
    if (attempted.error != Error::kAccessDenied) return attempted;
    if (attempted.held && policy.announced) {
      const auto waited = std::chrono::steady_clock::now() - start;
      watch.Refused(static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    }
    if (attempts >= policy.attempts) {
      if (attempted.held && policy.announced) watch.GaveUp();
      errno = EACCES;
      return attempted;
    }
    if (!PauseUnlessInterrupted(delay_ms)) {
      if (attempted.held && policy.announced) watch.Interrupted();
      errno = EINTR;
      return attempted;
    }
  }
}

}  // namespace dos
