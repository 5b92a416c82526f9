// Menu configuration lines of release 4.x in their 5.0 form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace up4xto50 {

// A menu line after the first (its line end removed): an entry "X,rest"
// becomes "X,X,rest"; a line without a comma as its second character is left
// out (nothing).
std::optional<std::string> ConvertMenuEntry(std::string_view line);

}  // namespace up4xto50
