/*
 * Formats the version line and run heading, screens a program's arguments and parses conference
 * switches. CheckCommandLine ends the process itself on a request or a refusal, so code after it
 * runs only with accepted arguments, and the caller's local objects are not destroyed on exit.
 */
#include "dos/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dos/usage_request.h"

namespace dos {

std::string VersionLine(const ProgramInfo& program) {
  return std::string(program.name) + " (OrvBBS maintenance suite) " + program.version;
}

std::string RunHeading(const ProgramInfo& program, const std::vector<std::string>& args,
                       std::string_view main_dir, std::string_view dir_role) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::string arguments;
  for (const std::string& arg : args) arguments += (arguments.empty() ? "" : " ") + arg;
  return std::string(program.name) + " " + program.version + ", " + when + ", " + std::string(dir_role) + " " +
         std::string(main_dir) + ", arguments: " + (arguments.empty() ? "(none)" : arguments);
}

void CheckCommandLine(const std::vector<std::string>& args, const ProgramInfo& program,
                      const std::function<bool(std::string_view)>& known) {
  // This pass covers the whole list before anything is refused, so "/X --help" prints the usage
  // with status 0 even when /X is unknown.
  for (const std::string& arg : args) {
    if (arg == "--version") {
      std::printf("%s\n", VersionLine(program).c_str());
      std::exit(0);
    }
    if (IsUsageRequest(arg)) {
      std::fputs(program.usage, stdout);
      std::exit(0);
    }
  }
  for (const std::string& arg : args) {
    // The emptiness test comes first because calling an empty function would throw; without one,
    // any argument left here is refused.
    if (known && known(arg)) continue;
    std::fprintf(stderr, "%s: unknown argument \"%s\"\n\n%s", program.name, arg.c_str(),
                 program.usage);
    std::exit(1);
  }
}

}  // namespace dos

namespace dos {

namespace {

std::optional<std::int64_t> SwitchNumber(std::string_view text) {
  // Nine digits cap the value at 999999999, far inside the 64-bit range. Signs and spaces fail the
  // digit test below.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> ConferenceRange(std::string_view arg) {
  if (arg.size() < 3 || arg[0] != '/' || std::toupper(static_cast<unsigned char>(arg[1])) != 'C' ||
      arg[2] != ':') {
    return std::nullopt;
  }
  const std::string_view range = arg.substr(3);
  // "3-7" splits into 3 and 7; "3" has no dash, so substr takes it whole and last equals first.
  // "3-" leaves an empty second part, which SwitchNumber refuses.
  const std::size_t dash = range.find('-');
  const std::optional<std::int64_t> first = SwitchNumber(range.substr(0, dash));
  const std::optional<std::int64_t> last =
      dash == std::string_view::npos ? first : SwitchNumber(range.substr(dash + 1));
  if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
  return std::pair{*first, *last};
}

}  // namespace dos
