// Ctrl-C (SIGINT), SIGTERM and a hang-up (SIGHUP) while a program runs.
//
// An interrupted run ends its report with a line saying so, so that a log
// never looks like a complete run that simply said little.
//
// A program that can put back what it was changing catches the signals
// instead (CatchInterruptions): the first such signal is only noted; the
// program looks at InterruptionSignal() at the points where stopping is safe,
// undoes the change in hand, removes its temporary files, says on stderr what
// was interrupted, and ends with status 128 + the signal number. A second
// signal ends the program at once through the handler that was in place
// before. Where such a program only waits for the sysop with nothing
// half-done, an InterruptionEndsAtOnce makes the first signal end it at once.
#pragma once

#include <string>

namespace dos {

// For SIGINT, SIGTERM and SIGHUP still at their default disposition: a
// handler that writes the line to stdout and then ends the program as the
// signal would have. Signals the program handles itself are left alone.
void NoteInterruptions();

// Writes "<program>: interrupted by SIGINT before the run was complete" to
// stdout when the signal is one of the three, and ends the run's record in
// ORVBBS_LOG with it (run_report.h); async-signal-safe, for the handlers that
// do more (the terminal back end gives the screen back first).
void WriteInterruptedLine(int signal_number);

// For a run whose stdout carries data rather than a report (JSON Lines, an
// mbox): the interrupted line goes to stderr instead.
void WriteInterruptedLineToStderr();

// Installs the noting handlers; call it after the screen has installed its
// own, so that a second signal still reaches that one. A signal the caller's
// environment ignores (nohup) stays ignored. Calling it again changes nothing.
void CatchInterruptions();

// The signal that asked the run to stop, or 0.
int InterruptionSignal();

// Waits `delay_ms` in slices of a few milliseconds, so that an interruption
// noted meanwhile ends the wait at once: true after the whole wait, false as
// soon as InterruptionSignal() is set (at once when it already is).
bool PauseUnlessInterrupted(int delay_ms);

// "Ctrl-C", "SIGTERM", "SIGHUP" for messages.
const char* InterruptionName(int signal_number);

// The exit status of a run that stopped for `signal_number`: 128 + it.
constexpr int InterruptedStatus(int signal_number) { return 128 + signal_number; }

// While one lives (after CatchInterruptions), the first signal is not only
// noted but ends the program at once: "<program>: interrupted by Ctrl-C
// <what>" goes to stderr as a line, worded as EndInterrupted (run_ending.h)
// words it, then the handler in place before CatchInterruptions ends the
// program, as a second signal does. A signal noted before it was made is acted on at once.
// What stdout and stderr hold is flushed when it is made, since nothing
// flushes them when the signal ends the program.
class InterruptionEndsAtOnce {
 public:
  explicit InterruptionEndsAtOnce(const std::string& what);
  ~InterruptionEndsAtOnce();  // back to what was in force before it
  InterruptionEndsAtOnce(const InterruptionEndsAtOnce&) = delete;
  InterruptionEndsAtOnce& operator=(const InterruptionEndsAtOnce&) = delete;

 private:
  std::string what_;
  const char* previous_note_ = nullptr;
};

}  // namespace dos
