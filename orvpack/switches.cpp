#include "switches.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

std::int64_t LeadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = std::min(kLimit + 1, value * 10 + (text[at] - '0'));
  }
  return negative ? -value : std::min(value, kLimit);
}

namespace {
constexpr std::string_view kKeepLastRead = "--keep-last-read";
}  // namespace

bool IsPackerSwitch(std::string_view arg) {
  if (arg == kKeepLastRead) return true;
  if (arg.size() < 2 || arg[0] != '/') return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
  return letter == 'C' || letter == 'P' || letter == 'R';
}

SwitchParse ParseSwitches(const std::vector<std::string>& args) {
  SwitchParse result;
  PackSwitches& switches = result.switches;
  for (std::string arg : args) {
    if (arg == kKeepLastRead) switches.keep_last_read = true;
    if (arg.size() < 2 || arg[0] != '/') continue;
    std::transform(arg.begin(), arg.end(), arg.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    switch (arg[1]) {
      case 'C': {
        if (arg.size() < 3 || arg[2] != ':') {
          result.outcome = SwitchOutcome::kInvalidSwitch;
          return result;
        }
        const std::string_view numbers = std::string_view(arg).substr(3);
        const std::size_t dash = numbers.find('-');
        if (dash == std::string_view::npos) {
          switches.first = switches.last = LeadingNumber(numbers);
        } else {
          switches.first = LeadingNumber(numbers.substr(0, dash));
          switches.last = LeadingNumber(numbers.substr(dash + 1));
        }
        switches.range = true;
        break;
      }
      case 'P':
        switches.priv = true;
        break;
      case 'R':
        switches.renumber = true;
        break;
      default:
        break;
    }
  }
  if (switches.keep_last_read && !switches.renumber) {
    result.outcome = SwitchOutcome::kInvalidSwitch;
    result.problem = "--keep-last-read goes with /R.";
  }
  return result;
}
