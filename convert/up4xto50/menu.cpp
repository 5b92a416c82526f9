/*
 * Doubles the key of 4.x menu entries and recognises menus where that is done, turning "M,Main"
 * into "M,M,Main".
 */
#include "menu.h"

namespace up4xto50 {

namespace {

bool IsEntry(std::string_view line) { return line.size() >= 2 && line[1] == ','; }

bool HasKeyTwice(std::string_view entry) {
  return entry.size() >= 4 && entry[3] == ',' && entry[2] == entry[0];
}

}  // namespace

std::optional<std::string> ConvertMenuEntry(std::string_view line) {
  if (!IsEntry(line)) return std::nullopt;
  std::string entry(line.substr(0, 2));
  entry += line;
  return entry;
}

bool IsConvertedMenu(const std::vector<std::string>& lines) {
  bool any_entry = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!IsEntry(line)) continue;
    if (!HasKeyTwice(line)) return false;
    any_entry = true;
  }
  return any_entry;
}

}  // namespace up4xto50
