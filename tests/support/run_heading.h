// The first line of a run's report: "listbin 5.0, 2026-12-18 02:40:22, main
// directory /srv/bbs, arguments: (none)". Tests of what follows it compare
// the report without it.
#pragma once

#include <cctype>
#include <string>

namespace orvtest {

// "NAME VERSION, YYYY-MM-DD HH:MM:SS, ... directory DIR, arguments: ARGS".
inline bool IsRunHeading(const std::string& line) {
  const std::size_t when = line.find(", ");
  if (when == std::string::npos || line.find(' ') >= when) return false;
  const std::string date_and_time = line.substr(when + 2, 19);
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (date_and_time.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(date_and_time[i])) != 0;
    if (shape[i] == 'd' ? !digit : date_and_time[i] != shape[i]) return false;
  }
  const std::size_t rest = when + 2 + shape.size();
  return line.compare(rest, 2, ", ") == 0 && line.find(" directory ", rest) != std::string::npos &&
         line.find(", arguments: ", rest) != std::string::npos;
}

// `out` without its first line when that is a run's heading.
inline std::string WithoutRunHeading(const std::string& out) {
  const std::size_t end = out.find('\n');
  if (end == std::string::npos || !IsRunHeading(out.substr(0, end))) return out;
  return out.substr(end + 1);
}

}  // namespace orvtest
