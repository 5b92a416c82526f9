/*
 * Ends the process early, flushing stdout before writing to stderr so that the two keep their
 * order when they share a destination. EndFatal offers its message to the registered display,
 * prints it, and hands over to EndInterrupted if a signal was noted.
 */
#include "dos/run_ending.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "dos/interruption.h"
#include "dos/run_report.h"

namespace dos {
namespace {

FatalDisplay fatal_display = nullptr;

std::vector<std::string> NonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // When no newline is left, `end` is npos and substr takes the whole rest: "\nA\n\nB" gives "A"
    // and "B".
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

void EndInterrupted(std::string_view what) {
  const int signal_number = InterruptionSignal();
  std::fflush(stdout);
  if (!what.empty()) {
    ReportConverted(stderr, std::string(program_invocation_short_name) + ": interrupted by " +
                                InterruptionName(signal_number) + " " + std::string(what) + "\n");
  }
  std::fflush(stderr);
  WriteInterruptedLine(signal_number);
  std::exit(InterruptedStatus(signal_number));
}

void EndFatal(std::string_view message) {
  const bool interrupted = InterruptionSignal() != 0;
  if (fatal_display != nullptr && !interrupted) {
    const FatalDisplay display = fatal_display;
    // Cleared before the call, so that an EndFatal from inside the display skips the box and goes
    // straight to printing.
    fatal_display = nullptr;
    display(NonEmptyLines(message));
  }
  std::fflush(stdout);
  ReportConverted(stderr, message);
  std::fflush(stderr);
  if (interrupted) EndInterrupted({});
  std::exit(1);
}

void SetFatalDisplay(FatalDisplay display) { fatal_display = display; }

}  // namespace dos
