#include "dos/interruption.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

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

void WriteAll(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, text, left);
    if (put <= 0) return;
    text += put;
    left -= static_cast<std::size_t>(put);
  }
}

volatile std::sig_atomic_t g_signal = 0;
struct sigaction g_previous[std::size(kInterruptions)]{};

void NoteInterruption(int signal_number) {
  if (g_signal == 0) {
    g_signal = signal_number;
    return;
  }
  // Asked again: the handler in place before ends the program. The signal is
  // blocked while this handler runs, so the raised one arrives on return.
  for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
    if (kInterruptions[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
  }
  std::raise(signal_number);
}

void NoteAndResignal(int signal_number) {
  WriteInterruptedLine(signal_number);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void WriteInterruptedLine(int signal_number) {
  const char* name = SignalName(signal_number);
  if (name == nullptr) return;
  const int saved_errno = errno;
  WriteAll(program_invocation_short_name);
  WriteAll(": interrupted by ");
  WriteAll(name);
  WriteAll(" before the run was complete\n");
  errno = saved_errno;
}

void NoteInterruptions() {
  for (const int signal_number : kInterruptions) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = NoteAndResignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kInterruptions) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
}

void CatchInterruptions() {
  for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
    struct sigaction current {};
    sigaction(kInterruptions[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    g_previous[i] = current;
    struct sigaction action {};
    action.sa_handler = NoteInterruption;
    sigemptyset(&action.sa_mask);
    for (const int other : kInterruptions) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(kInterruptions[i], &action, nullptr);
  }
}

int InterruptionSignal() { return g_signal; }

const char* InterruptionName(int signal_number) {
  return signal_number == SIGINT ? "Ctrl-C" : SignalName(signal_number);
}

}  // namespace dos
