// Menu configuration lines of release 4.x in their 5.0 form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace up4xto50 {

// A menu line after the first (its line end removed): an entry "X,rest"
// becomes "X,X,rest"; a line without a comma as its second character is left
// out (nothing).
std::optional<std::string> ConvertMenuEntry(std::string_view line);

// True when a menu's lines (line ends removed, the title first) are in the
// 5.0 form already: it has entries, and every entry starts with its key
// twice ("X,X,rest"). A 4.x entry's second field is its description, never
// the key alone, so converting such a menu again would only double the keys.
bool IsConvertedMenu(const std::vector<std::string>& lines);

}  // namespace up4xto50
