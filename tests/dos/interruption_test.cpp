// Ctrl-C, SIGTERM and hang-ups caught to be acted on where stopping is safe,
// and ended at once while the program only waits. Each case runs in a child
// process, which the signals end.
#include "dos/interruption.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

struct Ending {
  int exit_status = -1;  // -1 when a signal ended the child
  int signal_number = 0;
  std::string err;
};

// Runs `body` in a child whose stderr is collected; the child ends with
// status 0 when `body` returns.
Ending RunInChild(const std::function<void()>& body) {
  int err_pipe[2];
  EXPECT_EQ(::pipe(err_pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    body();
    ::_exit(0);
  }
  ::close(err_pipe[1]);
  Ending ending;
  char buffer[256];
  for (ssize_t got = 0; (got = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;) {
    ending.err.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) ending.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.signal_number = WTERMSIG(status);
  return ending;
}

// A handler in place before the noting one, as the screen's is.
void PreviousHandler(int) {
  constexpr char kLine[] = "previous handler\n";
  ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  ::_exit(7);
}

struct Case {
  const char* what;
  std::function<void()> body;
  int exit_status;
  int signal_number;
  std::string err;
};

TEST(Interruption, NotedWhereSafeEndedAtOnceWhileWaiting) {
  const Case cases[] = {
      {"the first signal is only noted, a second ends the program",
       [] {
         dos::CatchInterruptions();
         std::raise(SIGTERM);
         if (dos::InterruptionSignal() != SIGTERM) ::_exit(2);
         std::raise(SIGTERM);
         ::_exit(3);
       },
       -1, SIGTERM, ""},
      {"a second signal reaches the handler in place before, also when caught twice",
       [] {
         std::signal(SIGINT, PreviousHandler);
         dos::CatchInterruptions();
         dos::CatchInterruptions();
         std::raise(SIGINT);
         std::raise(SIGINT);
         ::_exit(3);
       },
       7, 0, "previous handler\n"},
      {"an ignored signal stays ignored",
       [] {
         std::signal(SIGHUP, SIG_IGN);
         dos::CatchInterruptions();
         std::raise(SIGHUP);
         std::raise(SIGHUP);
         if (dos::InterruptionSignal() != 0) ::_exit(2);
       },
       0, 0, ""},
      {"while waiting, the first signal ends the program with the note",
       [] {
         dos::CatchInterruptions();
         const dos::InterruptionEndsAtOnce waiting("while waiting");
         std::raise(SIGINT);
         ::_exit(3);
       },
       -1, SIGINT, "dos_test: interrupted by Ctrl-C while waiting\n"},
      {"a signal noted before the wait ends the program when it begins",
       [] {
         dos::CatchInterruptions();
         std::raise(SIGHUP);
         const dos::InterruptionEndsAtOnce waiting("before the wait");
         ::_exit(3);
       },
       -1, SIGHUP, "dos_test: interrupted by SIGHUP before the wait\n"},
      {"after the wait, signals are only noted again",
       [] {
         dos::CatchInterruptions();
         { const dos::InterruptionEndsAtOnce waiting("not written"); }
         std::raise(SIGTERM);
         if (dos::InterruptionSignal() != SIGTERM) ::_exit(2);
       },
       0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ending ending = RunInChild(c.body);
    EXPECT_EQ(ending.exit_status, c.exit_status);
    EXPECT_EQ(ending.signal_number, c.signal_number);
    EXPECT_EQ(ending.err, c.err);
  }
}

}  // namespace
