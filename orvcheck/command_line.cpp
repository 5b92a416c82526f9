/*
 * Holds the usage text, tells which arguments orvcheck knows and turns them into a CheckOptions.
 * ParseCheckArguments passes over whatever it does not recognise, so IsCheckArgument has to screen
 * the arguments first. Both leave /C to dos::ConferenceRange, which keeps them agreed on its
 * syntax.
 */
#include "command_line.h"

#include "dos/command_line.h"

const char* const kUsageText =
    "OrvCheck 5.0 - checks and repairs an OrvBBS (R) installation\n"
    "\n"
    "Usage: orvcheck [--fix] [--json] [--quiet] [/C:n | /C:n-m]\n"
    "       (run in the main BBS directory)\n"
    "\n"
    "  --fix     repair what can be repaired without losing anything; every\n"
    "            changed file's previous version is kept (NAME.EX~)\n"
    "  --json    write the findings as JSON Lines\n"
    "  --quiet   errors, warnings and repairs only, and no summary when all is\n"
    "            well (for cron)\n"
    "  /C:n      check conference n only; /C:n-m checks conferences n to m\n"
    "\n"
    "Without --fix nothing is written, and nodes may be on line.\n"
    "Exit status: 0 nothing found (or all of it fixed), 1 could not check,\n"
    "2 problems remain.\n";

bool IsCheckArgument(std::string_view arg) {
  return arg == "--fix" || arg == "--json" || arg == "--quiet" || dos::ConferenceRange(arg).has_value();
}

CheckOptions ParseCheckArguments(const std::vector<std::string>& args) {
  CheckOptions options;
  for (const std::string& arg : args) {
    if (arg == "--fix") options.fix = true;
    if (arg == "--json") options.json = true;
    if (arg == "--quiet") options.quiet = true;
    // A match sets all three range fields together, so /C:2 followed by /C:5-9 ends with first 5
    // and last 9.
    if (const auto range = dos::ConferenceRange(arg)) {
      options.range = true;
      options.first = range->first;
      options.last = range->second;
    }
  }
  return options;
}
