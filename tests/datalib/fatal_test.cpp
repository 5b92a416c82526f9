// The suite's one fatal end (dos::EndFatal).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/run_ending.h"

namespace {

// The message is written exactly as given on stderr, and the exit handlers
// programs register (a screen given back) still run.
TEST(EndFatal, MessageOnStderrThenTheExitHandlersStatus1) {
  std::fflush(stdout);
  std::fflush(stderr);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[1]);
    std::atexit([] { std::fputs("screen restored\n", stderr); });
    dos::EndFatal("\nNot enough memory!\n\n");
  }
  ::close(pipe_fds[1]);
  std::string stderr_text;
  char chunk[256];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
    stderr_text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
  EXPECT_EQ(stderr_text, "\nNot enough memory!\n\nscreen restored\n");
}

}  // namespace
