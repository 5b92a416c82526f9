// The two ways a run ends before its work is done, worded the same in every
// program.
//
// An interrupted run (interruption.h) that has put back what it had in hand
// ends with EndInterrupted: "<program>: interrupted by Ctrl-C <what>" on
// stderr, the interrupted line on stdout (the last line of its report), and
// status 128 + the signal.
//
// A fatal error ends with EndFatal: the message shown in the screen's
// message box while a screen is up (SetFatalDisplay), then on stderr and in
// the run's log, and status 1. While a terminal screen is up the back end
// holds what the program prints and prints it once the screen is given
// back, so nothing said here is wiped with the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// `what` says what was in hand and how it was left ("while building
// FILES.BIN: FILES.BIN is as it was."); empty for no stderr line.
[[noreturn]] void EndInterrupted(std::string_view what);

// `message` is in the output character set, as printed, newlines included
// (the programs' fatal messages begin and end with blank lines). A fatal
// error that an interruption brought about (a wait for a file cut short)
// ends as the interruption does, without the box.
[[noreturn]] void EndFatal(std::string_view message);

// A screen that shows a fatal message's non-empty lines and waits for the
// sysop to acknowledge them; nullptr for none. Not called again for a
// fatal error of the display itself.
using FatalDisplay = void (*)(const std::vector<std::string>& lines);
void SetFatalDisplay(FatalDisplay display);

}  // namespace dos
