/*
 * Recognises and reads the packer's arguments. IsPackerSwitch looks only at the letter after the
 * slash, while ParseSwitches checks the form and the combination, so /CX passes the first and is
 * refused by the second.
 */
#include "switches.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "messages/message_date.h"

namespace {
constexpr std::string_view kKeepLastRead = "--keep-last-read";
constexpr std::string_view kDryRun = "--dry-run";
}  // namespace

bool IsPackerSwitch(std::string_view arg) {
  if (arg == kKeepLastRead || arg == kDryRun) return true;
  if (arg.size() < 2 || arg[0] != '/') return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
  return letter == 'C' || letter == 'P' || letter == 'R';
}

SwitchParse ParseSwitches(const std::vector<std::string>& args) {
  SwitchParse result;
  PackSwitches& switches = result.switches;
  // Taken by value because the slash switches are folded to upper case in place.
  for (std::string arg : args) {
    // Compared before any folding, so the long switches count only in lower case.
    if (arg == kKeepLastRead) switches.keep_last_read = true;
    if (arg == kDryRun) switches.dry_run = true;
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
        // /C:5 sets both ends to 5 and /C:3-7 gives 3 and 7. In /C:-7 nothing stands before the
        // dash, so the range is 0 to 7. A later /C replaces an earlier one.
        const std::size_t dash = numbers.find('-');
        if (dash == std::string_view::npos) {
          switches.first = switches.last = msgbase::LeadingNumber(numbers);
        } else {
          switches.first = msgbase::LeadingNumber(numbers.substr(0, dash));
          switches.last = msgbase::LeadingNumber(numbers.substr(dash + 1));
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
  // Checked after the loop, so that --keep-last-read may stand before or after /R.
  if (switches.keep_last_read && !switches.renumber) {
    result.outcome = SwitchOutcome::kInvalidSwitch;
    result.problem = "--keep-last-read goes with /R.";
  }
  return result;
}
