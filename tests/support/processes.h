// Processes for the tests' fixtures.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace orvtest {

// A process id that no running process has: a child that has ended and been
// waited for.
inline pid_t EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// The signals that ask a run to stop, with the status it then ends with
// and the name its message gives them.
struct InterruptingSignal {
  int signal_number;
  int status;
  const char* name;
};
inline constexpr std::array<InterruptingSignal, 2> kInterruptingSignals{
    {{SIGINT, 130, "Ctrl-C"}, {SIGTERM, 143, "SIGTERM"}}};

}  // namespace orvtest
