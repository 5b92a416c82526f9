// The data library's single way out on a fatal error.
//
// Programs that use the library may have a full-screen terminal UI whose exit
// handler (registered with atexit at start-up) restores the terminal; a
// message printed before that restore would be wiped with the screen. So the
// message is kept in `pending_fatal`, an object with static storage duration
// constructed before main: exit() runs its destructor after every exit
// handler registered later, and the destructor writes the message to stderr
// then. The run's log record (dos/run_report.h) takes it at once.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/orvlib.h"
#include "dos/interruption.h"
#include "dos/run_report.h"

namespace {

class PendingMessage {
 public:
  ~PendingMessage() {
    if (!text_.empty()) {
      std::fwrite(text_.data(), 1, text_.size(), stderr);
      std::fflush(stderr);
    }
  }
  void Set(std::string_view text) { text_.assign(text); }
  void Append(std::string_view text) { text_.append(text); }

 private:
  std::string text_;
};

PendingMessage pending_fatal;

}  // namespace

void orvlib_fatal(std::string_view message) {
  pending_fatal.Set(message);
  dos::LogText(message);
  // A failure that an interruption brought about (a wait for a file cut
  // short) ends the program as the interruption does.
  if (const int signal_number = dos::InterruptionSignal(); signal_number != 0) {
    pending_fatal.Append(std::string("Interrupted by ") + dos::InterruptionName(signal_number) +
                         ".\n\n");
    std::fflush(stdout);
    dos::WriteInterruptedLine(signal_number);
    std::exit(dos::InterruptedStatus(signal_number));
  }
  std::exit(1);
}
