// A run's report: its heading, the lines a program prints about the run on
// stdout and its error lines on stderr. Every program's report goes through
// here, so that it reaches two places:
//
// - the streams, at once, in the output character set; stdout is flushed
//   with every line, so that in a log taking both streams (`>> log 2>&1`)
//   the lines stand in the order they were printed;
// - with ORVBBS_LOG=FILE, the run's record in FILE: the whole report as
//   UTF-8 (whatever the terminal's character set), appended in one piece when
//   the run ends (normal end, fatal message, interruption) under an exclusive
//   flock of FILE, so that the reports of programs run at the same time
//   follow each other and never mix. A run killed outright (SIGKILL, a crash)
//   leaves no record there; its stdout and stderr still have what it said.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dos/command_line.h"

namespace dos {

// Prints the report's first line (RunHeading) on stdout.
void ReportHeading(const ProgramInfo& program, const std::vector<std::string>& args,
                   std::string_view main_dir, std::string_view dir_role = "main directory");

// CP437 text of the report (the BBS's texts) for `stream`, stdout or stderr.
void ReportText(std::FILE* stream, std::string_view cp437);

// Text printed as it is: already in the output character set (OutputCharset),
// as host paths and the programs' own ASCII messages are.
void ReportConverted(std::FILE* stream, std::string_view text);
// The same text for the log only (a line a quiet run keeps off its streams).
void LogConverted(std::string_view text);
void ReportPrintf(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// CP437 text that reaches the sysop another way (a terminal counter, a
// message printed later), for the log only.
void LogText(std::string_view cp437);

// Appends the report so far, then `last_line` (UTF-8, may be null), to the
// log and ends the record: later text is not logged. Runs at exit by itself;
// async-signal-safe, for a handler that ends the program.
void AppendReportToLog(const char* last_line = nullptr);

}  // namespace dos
