/*
 * Handles SIGINT, SIGTERM and SIGHUP in two layers. NoteInterruptions installs a handler that
 * reports the unfinished run and then lets the signal end the program; CatchInterruptions puts one
 * on top that merely records the first signal for the program to poll, and falls back to the
 * handler beneath on a second. While an InterruptionEndsAtOnce lives, the first signal ends the
 * program too. NoteInterruptions must run first, since it leaves alone a signal that already has a
 * handler.
 */
#include "dos/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "dos/run_report.h"

namespace dos {
namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return nullptr;
  }
}

// Only async-signal-safe calls.
void WriteAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t put = ::write(fd, text, left);
    if (put <= 0) return;
    text += put;
    left -= static_cast<std::size_t>(put);
  }
}

// The first signal caught; it is not reset here, so once set, each later pause returns false at
// once.
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_interrupted_line_fd = STDOUT_FILENO;
// Same order as kInterruptions: entry i is what CatchInterruptions replaced for signal i.
struct sigaction g_previous[std::size(kInterruptions)]{};
// What an immediate end leaves unfinished, for its stderr line; read by the
// handler only while it is set, and set or cleared only with the signals
// blocked.
const char* volatile g_immediate_note = nullptr;

// The handler in place before CatchInterruptions ends the program: the
// signal is blocked while a handler runs, so the raised one arrives on return.
void EndThroughPrevious(int signal_number) {
  for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
    if (kInterruptions[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
  }
  std::raise(signal_number);
}

// Needs g_immediate_note to be set. Runs inside the handler or, for a signal noted earlier, from
// the InterruptionEndsAtOnce constructor with the signals blocked.
void EndAtOnce(int signal_number) {
  const int saved_errno = errno;
  for (const char* part : {static_cast<const char*>(program_invocation_short_name),
                           ": interrupted by ", InterruptionName(signal_number), " ",
                           static_cast<const char*>(g_immediate_note), "\n"}) {
    WriteAll(STDERR_FILENO, part);
  }
  errno = saved_errno;
  EndThroughPrevious(signal_number);
}

void NoteInterruption(int signal_number) {
  if (g_immediate_note != nullptr) {
    EndAtOnce(signal_number);
  } else if (g_signal == 0) {
    g_signal = signal_number;
  } else {
    EndThroughPrevious(signal_number);  // asked again
  }
}

void NoteAndResignal(int signal_number) {
  WriteInterruptedLine(signal_number);
  // With the default action back, the raised signal ends the process once this handler returns, so
  // the parent sees a death by signal and not a normal exit.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Used as a handler's mask, this keeps a second of these signals from breaking into a handler that
// is still running.
void FillInterruptionMask(sigset_t* mask) {
  sigemptyset(mask);
  for (const int signal_number : kInterruptions) sigaddset(mask, signal_number);
}

class BlockedInterruptions {
 public:
  BlockedInterruptions() {
    sigset_t mask;
    FillInterruptionMask(&mask);
    sigprocmask(SIG_BLOCK, &mask, &saved_);
  }
  // Puts back the saved mask instead of unblocking, so signals that were blocked beforehand stay
  // blocked.
  ~BlockedInterruptions() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  BlockedInterruptions(const BlockedInterruptions&) = delete;
  BlockedInterruptions& operator=(const BlockedInterruptions&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

void WriteInterruptedLine(int signal_number) {
  const char* name = SignalName(signal_number);
  if (name == nullptr) return;
  const int saved_errno = errno;
  char line[160] = "";
  for (const char* part : {static_cast<const char*>(program_invocation_short_name),
                           ": interrupted by ", name, " before the run was complete\n"}) {
    // The bound is the room left less the terminator, so a long program name cuts the line short
    // instead of overrunning the buffer.
    std::strncat(line, part, sizeof line - std::strlen(line) - 1);
  }
  WriteAll(g_interrupted_line_fd, line);
  AppendReportToLog(line);
  errno = saved_errno;
}

void WriteInterruptedLineToStderr() { g_interrupted_line_fd = STDERR_FILENO; }

void NoteInterruptions() {
  for (const int signal_number : kInterruptions) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = NoteAndResignal;
    FillInterruptionMask(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void CatchInterruptions() {
  for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
    struct sigaction current {};
    sigaction(kInterruptions[i], nullptr, &current);
    // Skipping our own handler makes a repeated call harmless: otherwise g_previous would hold
    // NoteInterruption itself, and a second signal would come back here instead of ending the
    // program.
    if (current.sa_handler == SIG_IGN || current.sa_handler == NoteInterruption) continue;
    // Stored before the new handler goes in, because a signal may arrive right after that and need
    // it.
    g_previous[i] = current;
    struct sigaction action {};
    action.sa_handler = NoteInterruption;
    FillInterruptionMask(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the program's own reads and writes carry on
    sigaction(kInterruptions[i], &action, nullptr);
  }
}

int InterruptionSignal() { return g_signal; }

// Sleeps in slices of at most 10 ms, so a signal is noticed within about one slice; 25 ms takes
// roughly 10, 10 and 5. The signal is tested before the clock, so one that arrives during the last
// slice still gives false.
bool PauseUnlessInterrupted(int delay_ms) {
  constexpr auto kSlice = std::chrono::milliseconds(10);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
  for (;;) {
    if (g_signal != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
  }
}

const char* InterruptionName(int signal_number) {
  return signal_number == SIGINT ? "Ctrl-C" : SignalName(signal_number);
}

InterruptionEndsAtOnce::InterruptionEndsAtOnce(const std::string& what) : what_(what) {
  // Done before the note is set, because an end by signal does not flush stdio buffers.
  std::fflush(stdout);
  std::fflush(stderr);
  const BlockedInterruptions blocked;
  // Keeping the outer note lets these objects nest, provided they are destroyed in reverse order.
  // The handler reads through the pointer into what_, so that text must not change meanwhile.
  previous_note_ = g_immediate_note;
  g_immediate_note = what_.c_str();
  // Delivered to the previous handler once the signals are unblocked.
  if (g_signal != 0) EndAtOnce(g_signal);
}

InterruptionEndsAtOnce::~InterruptionEndsAtOnce() {
  const BlockedInterruptions blocked;
  g_immediate_note = previous_note_;
}

}  // namespace dos
