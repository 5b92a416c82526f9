// Damaged fixtures: a sound mksample installation with one invariant broken
// once, and the one line orvcheck must print for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "installation.h"

// Ends an expected line of which only the part before it is fixed.
inline constexpr const char* kAndMore = "...";

struct DamageCase {
  const char* name;
  // Spoils the installation and returns the expected finding line.
  std::function<std::string(const Installation&)> damage;
};

const std::vector<DamageCase>& DamageCases();

// True when `line` is `expected`, or begins with it up to kAndMore.
bool MatchesFinding(const std::string& line, const std::string& expected);
