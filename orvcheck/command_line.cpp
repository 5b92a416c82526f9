#include "command_line.h"

#include <cctype>
#include <optional>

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

// The conferences of "/C:n" or "/C:n-m", numbered from 1, n <= m.
std::optional<std::pair<std::int64_t, std::int64_t>> Range(std::string_view arg) {
  if (arg.size() < 3 || arg[0] != '/' || std::toupper(static_cast<unsigned char>(arg[1])) != 'C' ||
      arg[2] != ':') {
    return std::nullopt;
  }
  const std::string_view range = arg.substr(3);
  const std::size_t dash = range.find('-');
  const std::optional<std::int64_t> first = Number(range.substr(0, dash));
  const std::optional<std::int64_t> last =
      dash == std::string_view::npos ? first : Number(range.substr(dash + 1));
  if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
  return std::pair{*first, *last};
}

}  // namespace

bool IsCheckArgument(std::string_view arg) {
  return arg == "--fix" || arg == "--json" || arg == "--quiet" || Range(arg).has_value();
}

CheckOptions ParseCheckArguments(const std::vector<std::string>& args) {
  CheckOptions options;
  for (const std::string& arg : args) {
    if (arg == "--fix") options.fix = true;
    if (arg == "--json") options.json = true;
    if (arg == "--quiet") options.quiet = true;
    if (const auto range = Range(arg)) {
      options.range = true;
      options.first = range->first;
      options.last = range->second;
    }
  }
  return options;
}
