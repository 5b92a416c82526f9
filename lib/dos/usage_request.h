// The arguments with which every program of the suite is asked for its usage
// text instead of its work: the DOS "/?" and the host's --help, -h and
// --version. A program that sees one prints its usage and touches nothing.
#pragma once

#include <string_view>

namespace dos {

inline bool IsUsageRequest(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "/?" || arg == "--version";
}

}  // namespace dos
