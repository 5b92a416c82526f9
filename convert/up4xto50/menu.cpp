#include "menu.h"

namespace up4xto50 {

std::optional<std::string> ConvertMenuEntry(std::string_view line) {
  if (line.size() < 2 || line[1] != ',') return std::nullopt;
  std::string entry(line.substr(0, 2));
  entry += line;
  return entry;
}

}  // namespace up4xto50
