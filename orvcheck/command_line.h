// orvcheck's command line: [--fix] [--json] [/C:n | /C:n-m], plus the usage
// requests every program of the suite answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CheckOptions {
  bool fix = false;
  bool json = false;
  bool range = false;        // /C given
  std::int64_t first = 0;    // first and last conference of /C
  std::int64_t last = 0;
};

enum class CommandOutcome { kRun, kUsage, kVersion, kError };

struct CommandLine {
  CommandOutcome outcome = CommandOutcome::kRun;
  CheckOptions options;
  std::string error;         // for kError: what was wrong
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const kUsageText;
extern const char* const kVersionText;
