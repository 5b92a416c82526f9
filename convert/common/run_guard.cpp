/*
 * Guards a run with a lock on the installation directory and turns interrupting signals into a
 * flag. The lock lasts as long as the descriptor opened for it, and the handler stores just the
 * signal's number, so the run goes on until its code asks Interrupted().
 */
#include "common/run_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/files.h"

namespace convert {

namespace {

volatile std::sig_atomic_t received_signal = 0;

void NoteSignal(int signal_number) { received_signal = signal_number; }

}  // namespace

bool LockInstallation(const std::string& mwork, std::string& problem) {
  // Kept open, unclosed, until the process ends.
  const int fd = ::open(mwork.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    problem = "cannot open " + mwork + ": " + SystemErrorText();
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  // Build the message before close, which may change errno.
  problem = errno == EWOULDBLOCK
                ? "another conversion is working on this installation (" + mwork + " is locked)"
                : "cannot lock " + mwork + ": " + SystemErrorText();
  ::close(fd);
  return false;
}

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  // System calls that can be restarted resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
}

bool Interrupted() { return received_signal != 0; }

const char* InterruptionName() {
  switch (received_signal) {
    case SIGINT: return "Ctrl-C";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace convert
