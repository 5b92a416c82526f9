// orvcheck's command line: [--fix] [--json] [--quiet] [/C:n | /C:n-m] in any
// order and
// case of the switch letter; usage requests and unknown arguments are
// answered as every program of the suite answers them (dos/command_line.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CheckOptions {
  bool fix = false;
  bool json = false;
  bool quiet = false;        // errors and warnings only; no summary when clean
  bool range = false;        // /C given
  std::int64_t first = 0;    // first and last conference of /C
  std::int64_t last = 0;
};

extern const char* const kUsageText;

// True for an argument orvcheck knows.
bool IsCheckArgument(std::string_view arg);

// The options of arguments that IsCheckArgument accepts (a later /C wins).
CheckOptions ParseCheckArguments(const std::vector<std::string>& args);
