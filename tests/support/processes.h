// Processes for the tests' fixtures.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace orvtest
