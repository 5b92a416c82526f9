// Progress messages of a converter. The messages are the program's own texts;
// "\r" returns to the start of the line so that counters overwrite
// themselves. They go to the converter's window (if it has one) and to
// stdout: straight to a terminal for a program without a window, else as
// finished lines, on which a counter appears once, with its final value. A
// windowed program's lines wait until the screen has been given back. Text
// on stdout and stderr is in the user's character set.
//
// Counter updates (texts ending in "\r") are passed on at most every 30 ms;
// the last one always is, before the next message.
//
// Problems are reported with Report: shown like a message, and in a
// line-oriented run written to stderr instead of stdout. A report marks the
// run as failed, which the program turns into its exit status.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "dos/console_text.h"

namespace convert {

enum class ProgressOutput {
  kTerminal,  // the text goes to stdout as it is ("\r" overwrites there)
  kLines,     // finished lines on stdout
};

class Progress {
 public:
  // `screen` receives every text for the window (may be empty).
  Progress(ProgressOutput output, std::function<void(const char*)> screen = {});
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Ends a line that has not been ended yet (the final prompt).
  void Finish();
  // The run's last words: `line` in the report, `shown` in the window (a
  // prompt for the sysop at the screen, which the report leaves out).
  void Conclude(const std::string& line, const std::string& shown);

  bool Failed() const { return failed_; }
  bool LineOriented() const { return output_ == ProgressOutput::kLines; }

 private:
  void Emit(const std::string& text);
  void EmitPendingCounter();

  ProgressOutput output_;
  std::function<void(const char*)> screen_;
  std::string pending_counter_;   // last counter text not yet passed on
  std::chrono::steady_clock::time_point last_counter_{};
  dos::ConsoleText console_;      // stdout, in the user's character set
  bool failed_ = false;
};

// ProgressOutput of a program without a window: kTerminal when stdout is a
// terminal and ORVBBS_UI is not "headless", else kLines.
ProgressOutput ConsoleOutput();

}  // namespace convert
