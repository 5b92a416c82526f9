#include "command_line.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "dos/usage_request.h"

const char* const kUsageText =
    "OrvCheck 5.0 - checks and repairs an OrvBBS (R) installation\n"
    "\n"
    "Usage: orvcheck [--fix] [--json] [/C:n | /C:n-m]    (run in the main BBS directory)\n"
    "\n"
    "  --fix     repair what can be repaired without losing anything; every\n"
    "            changed file's previous version is kept beside it (NAME.EX~)\n"
    "  --json    write the findings as JSON Lines\n"
    "  /C:n      check conference n only; /C:n-m checks conferences n to m\n"
    "\n"
    "Without --fix nothing is written, and nodes may be on line.\n"
    "Exit status: 0 nothing found (or all fixed), 1 could not check,\n"
    "2 problems remain.\n";

const char* const kVersionText = "orvcheck (OrvBBS maintenance suite) 5.0\n";

namespace {

std::optional<std::int64_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool ParseRange(std::string_view arg, CheckOptions& options) {
  if (arg.size() < 3 || arg[0] != '/' || std::toupper(static_cast<unsigned char>(arg[1])) != 'C' ||
      arg[2] != ':') {
    return false;
  }
  const std::string_view range = arg.substr(3);
  const std::size_t dash = range.find('-');
  const std::optional<std::int64_t> first = Number(range.substr(0, dash));
  const std::optional<std::int64_t> last =
      dash == std::string_view::npos ? first : Number(range.substr(dash + 1));
  if (!first || !last || *first < 1 || *last < *first) return false;
  options.range = true;
  options.first = *first;
  options.last = *last;
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine command;
  for (const std::string& arg : args) {
    if (dos::IsUsageRequest(arg)) {
      command.outcome = arg == "--version" ? CommandOutcome::kVersion : CommandOutcome::kUsage;
      return command;
    }
  }
  for (const std::string& arg : args) {
    if (arg == "--fix") {
      command.options.fix = true;
    } else if (arg == "--json") {
      command.options.json = true;
    } else if (command.options.range || !ParseRange(arg, command.options)) {
      command.outcome = CommandOutcome::kError;
      command.error = "unknown or repeated argument '" + arg + "'";
      return command;
    }
  }
  return command;
}
