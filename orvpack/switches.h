// The packer's command line: /C:n, /C:n-m, /P and /R in any order and case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


struct PackSwitches {
  bool priv = false;       // /P: also remove private messages already received
  bool renumber = false;   // /R: renumber and reset the last-read pointers
  bool keep_last_read = false;  // --keep-last-read: with /R, map the last-read pointers
  bool dry_run = false;    // --dry-run: report what a run would do, change nothing
  bool range = false;      // a /C switch was given
  std::int64_t first = 0;  // first and last conference of /C
  std::int64_t last = 0;
};

enum class SwitchOutcome { kOk, kInvalidSwitch };

struct SwitchParse {
  SwitchOutcome outcome = SwitchOutcome::kOk;
  std::string problem;  // with kInvalidSwitch, when there is more to say
  PackSwitches switches;
};

// True for the arguments the packer knows: "/" followed by C, P or R (in
// any case), --keep-last-read and --dry-run. Anything else is refused before the run
// starts.
bool IsPackerSwitch(std::string_view arg);

// Arguments without a leading "/" or shorter than two characters are
// ignored, and so are unknown letters. "/C" must be followed by ":";
// numbers read like atoi (leading digits, 0 when none) but never wrap.
// --keep-last-read without /R is an invalid switch.
SwitchParse ParseSwitches(const std::vector<std::string>& args);
