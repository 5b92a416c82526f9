#include "dos/interruption.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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

}  // namespace dos
