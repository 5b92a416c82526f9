// mksample's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class Release { k50, k4x, k33, k21 };

// "5.0", "4.x", "3.3", "2.1".
const char* ReleaseName(Release release);

struct Options {
  std::string dir;                  // the main BBS directory (host path)
  std::uint64_t seed = 1;
  std::int64_t conferences = 5;
  std::int64_t messages = 200;      // in the whole base
  std::int64_t users = 20;
  std::int64_t areas = 3;
  std::int64_t text_bytes = 600;    // average decoded text size
  bool aliases = false;
  Release release = Release::k50;
  bool distribution = false;        // write the distribution files instead
};

enum class ParseOutcome { kRun, kUsage, kVersion, kError };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kRun;
  Options options;
  std::string error;                // for kError
};

ParseResult ParseOptions(int argc, char** argv);

// The --help / --version text.
const char* UsageText();
