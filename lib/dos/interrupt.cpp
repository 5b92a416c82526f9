#include "dos/interrupt.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dos {
namespace {

constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

volatile std::sig_atomic_t noted_signal = 0;
// The note of an immediate end; the handler reads it only while it is set,
// and it is set or cleared only with the signals blocked.
const char* volatile immediate_note = nullptr;
std::string note_text;
std::array<struct sigaction, kSignals.size()> previous{};

void RestorePrevious() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

// Only async-signal-safe calls.
void EndNow(int signal_number) {
  const char* note = immediate_note;
  if (note != nullptr) {
    std::size_t left = std::strlen(note);
    while (left > 0) {
      const ssize_t put = ::write(STDERR_FILENO, note, left);
      if (put <= 0) break;
      note += put;
      left -= static_cast<std::size_t>(put);
    }
  }
  RestorePrevious();
  // Delivered to the previous handler as soon as this one returns.
  std::raise(signal_number);
}

void Note(int signal_number) {
  if (immediate_note != nullptr) {
    EndNow(signal_number);
    return;
  }
  if (noted_signal == 0) noted_signal = signal_number;
}

class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kSignals) sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~BlockedSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

InterruptGuard::InterruptGuard() {
  struct sigaction action {};
  action.sa_handler = Note;
  action.sa_flags = SA_RESTART;  // the program's own reads and writes carry on
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kSignals) sigaddset(&action.sa_mask, signal_number);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], nullptr, &previous[i]);
    // A signal ignored from the start (a background job of a script) stays ignored.
    if (previous[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
}

InterruptGuard::~InterruptGuard() {
  const BlockedSignals blocked;
  RestorePrevious();
  immediate_note = nullptr;
}

int InterruptGuard::Signal() const { return noted_signal; }

void InterruptGuard::EndAtOnce(const std::string& note) {
  // What the program printed so far is not lost when the signal ends it.
  std::fflush(stdout);
  std::fflush(stderr);
  const BlockedSignals blocked;
  note_text = note.empty() ? note : note + "\n";
  immediate_note = note.empty() ? nullptr : note_text.c_str();
  if (immediate_note != nullptr && noted_signal != 0) EndNow(noted_signal);
}

void ExitInterrupted(int signal_number) { std::exit(128 + signal_number); }

}  // namespace dos
