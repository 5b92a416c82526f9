// Ctrl-C (SIGINT) and SIGTERM while a program changes files.
//
// While an InterruptGuard lives, these signals are only noted (unless they
// were ignored when it was made: then they stay ignored): the program
// looks at Signal() where it can stop cleanly, puts back what it was changing,
// removes its temporary files, says on stderr what was interrupted, and ends
// with ExitInterrupted. Where the program only waits for the sysop with
// nothing half-done, EndAtOnce makes them end it at once instead.
//
// Create the guard after the screen has started: the handlers it replaces
// (those that give the terminal back) come back when it is destroyed, and an
// immediate end goes through them.
#pragma once

#include <string>

namespace dos {

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The signal that came (SIGINT or SIGTERM), or 0.
  int Signal() const;
  // From now on an interruption writes `note` (a line) to stderr and ends the
  // program as the signal would without the guard (stdout and stderr are
  // flushed here, since nothing flushes them then). An empty note goes back
  // to noting the signal. A signal noted before is acted on at once.
  void EndAtOnce(const std::string& note);
};

// Ends the program after an interruption it has cleaned up after: exit
// handlers run (the screen is given back), exit status 128 + the signal's
// number, as a shell reports a program ended by that signal.
[[noreturn]] void ExitInterrupted(int signal_number);

}  // namespace dos
