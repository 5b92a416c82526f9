// An interrupted run (Ctrl-C, SIGTERM, a hang-up) ends its report with a line
// saying so, so that a log never looks like a complete run that simply said
// little.
#pragma once

namespace dos {

// For SIGINT, SIGTERM and SIGHUP still at their default disposition: a
// handler that writes the line to stdout and then ends the program as the
// signal would have. Signals the program handles itself are left alone.
void NoteInterruptions();

// Writes "<program>: interrupted by SIGINT before the run was complete" to
// stdout when the signal is one of the three; async-signal-safe, for the
// handlers that do more (the terminal back end gives the screen back first).
void WriteInterruptedLine(int signal_number);

}  // namespace dos
