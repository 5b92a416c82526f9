/*
 * Sends a converter's messages to the console and to an optional screen callback, thinning out
 * fast counters on the way. Print holds back a counter that comes too soon, and every other output
 * first emits the one held, so the order stays right and the last count is not lost. Report also
 * marks the run as failed, which EndConversion reads for the exit status.
 */
#include "common/progress.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/run_report.h"

namespace convert {

namespace {

constexpr auto kCounterInterval = std::chrono::milliseconds(30);

std::string Format(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  // The first pass only measures the text. It uses up its argument list, hence the copy; `args` is
  // left for the second pass.
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return {};
  std::vector<char> text(static_cast<std::size_t>(size) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<std::size_t>(size));
}

bool IsCounter(const std::string& text) {
  // "Message 3 of 10.\r" is a counter; text with a line feed anywhere is not, and is never held
  // back.
  return !text.empty() && text.back() == '\r' && text.find('\n') == std::string::npos;
}

}  // namespace

ProgressOutput ConsoleOutput() {
  const char* ui = std::getenv("ORVBBS_UI");
  const bool headless = ui != nullptr && std::strcmp(ui, "headless") == 0;
  // The headless setting wins even when standard output is a terminal.
  return (!headless && isatty(STDOUT_FILENO)) ? ProgressOutput::kTerminal : ProgressOutput::kLines;
}

Progress::Progress(ProgressOutput output, std::function<void(const char*)> screen)
    : output_(output),
      screen_(std::move(screen)),
      console_(stdout, output == ProgressOutput::kLines) {}

Progress::~Progress() { Finish(); }

void Progress::Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  if (IsCounter(text)) {
    pending_counter_ = text;
    const auto now = std::chrono::steady_clock::now();
    // After a counter shown at 0 ms, those at 10 and 20 ms replace each other unseen and one at 35
    // ms is shown.
    if (now - last_counter_ >= kCounterInterval) {
      last_counter_ = now;
      EmitPendingCounter();
    }
    return;
  }
  EmitPendingCounter();
  Emit(text);
}

void Progress::Report(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  failed_ = true;
  EmitPendingCounter();
  // When the output is not in lines, the report takes the same way as other text; otherwise it
  // goes to stderr, with a line feed added if it lacks one.
  if (output_ != ProgressOutput::kLines) {
    Emit(text);
    return;
  }
  // The counter line in progress is finished first, so that the report
  // stands on a line of its own.
  if (console_.InLine()) console_.Write("\n");
  if (screen_) screen_(text.c_str());
  dos::ReportText(stderr, text.empty() || text.back() != '\n' ? text + "\n" : text);
}

void Progress::Finish() {
  EmitPendingCounter();
  console_.Finish();
}

void Progress::Conclude(const std::string& line, const std::string& shown) {
  EmitPendingCounter();
  // The screen gets `shown` and the console gets `line`, so this does not go through Emit, which
  // gives both the same text.
  if (screen_) screen_(shown.c_str());
  if (console_.InLine()) console_.Write("\n");
  console_.Write(line);
  Finish();
}

void Progress::EmitPendingCounter() {
  if (pending_counter_.empty()) return;
  const std::string text = std::move(pending_counter_);
  // A moved-from string has no certain content, so it is cleared to mark that nothing is pending.
  pending_counter_.clear();
  Emit(text);
}

void Progress::Emit(const std::string& text) {
  if (screen_) screen_(text.c_str());
  console_.Write(text);
}

}  // namespace convert
