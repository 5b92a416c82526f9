// The first line of a run's report: "listbin 5.0, 2026-12-18 02:40:22, main
// directory /srv/bbs, arguments: (none)". Tests of what follows it compare
// the report without it.
#pragma once

#include <regex>
#include <string>

namespace orvtest {

inline bool IsRunHeading(const std::string& line) {
  static const std::regex heading(
      R"([a-z0-9]+ [0-9]+\.[0-9]+, [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}, )"
      R"((main|distribution) directory .+, arguments: .+)");
  return std::regex_match(line, heading);
}

// `out` without its first line when that is a run's heading.
inline std::string WithoutRunHeading(const std::string& out) {
  const std::size_t end = out.find('\n');
  if (end == std::string::npos || !IsRunHeading(out.substr(0, end))) return out;
  return out.substr(end + 1);
}

}  // namespace orvtest
