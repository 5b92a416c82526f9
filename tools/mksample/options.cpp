/*
 * Turns the command line into an Options value or a reason to stop. ParseOptions scans first for a
 * help or version request, then reads the arguments in order, and checks limits once all of them
 * are known. Problems are returned as text in the result, not thrown, and main prints them.
 */
#include "options.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "dos/usage_request.h"

namespace {

// Largest values the file formats can count (16-bit sizes of USERS.SUP and
// the user index, four-digit file numbers).
constexpr std::int64_t kMaxUsers = 10922;
// Each conference takes 10 bytes of the 65535 checked in CheckLimits: 6553 give 65530, one more
// would give 65540.
constexpr std::int64_t kMaxConferences = 6553;
constexpr std::int64_t kMaxAreas = 9999;
constexpr std::int64_t kMaxSupplementalBytes = 65535;

// The whole text must be a decimal number: "12x", "+5" and an empty text fail in from_chars or at
// the end test, "-5" at the sign test. Zero passes, so a minimum has to be checked elsewhere.
bool ParseNumber(std::string_view text, std::int64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The unsigned type makes from_chars refuse a minus sign, and the full 64-bit range is allowed.
bool ParseSeed(std::string_view text, std::uint64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Leaves the release unchanged when the text matches none.
bool ParseRelease(std::string_view text, Release& release) {
  if (text == "5.0") release = Release::k50;
  else if (text == "4.x" || text == "4.X") release = Release::k4x;
  else if (text == "3.3") release = Release::k33;
  else if (text == "2.1") release = Release::k21;
  else return false;
  return true;
}

// Returns the first broken limit as a message, or an empty string when the options agree.
std::string CheckLimits(const Options& o) {
  if (o.conferences > kMaxConferences)
    return "--conferences: at most " + std::to_string(kMaxConferences);
  if (o.users > kMaxUsers) return "--users: at most " + std::to_string(kMaxUsers);
  if (o.areas > kMaxAreas) return "--areas: at most " + std::to_string(kMaxAreas);
  // The single limits above come first, so these products stay small and cannot overflow. With
  // 6553 conferences, 2 areas still fit (65530 + 4 = 65534), while 3 make 65536 and are refused.
  if (o.conferences * 10 + o.areas * 2 > kMaxSupplementalBytes)
    return "--conferences x 10 + --areas x 2 must not exceed 65535 (the supplemental record)";
  if (o.text_bytes < 1) return "--text-bytes: at least 1";
  if (o.aliases && (o.release == Release::k33 || o.release == Release::k21))
    return "--aliases: release " + std::string(ReleaseName(o.release)) + " has no aliases";
  return {};
}

}  // namespace

const char* ReleaseName(Release release) {
  switch (release) {
    case Release::k50: return "5.0";
    case Release::k4x: return "4.x";
    case Release::k33: return "3.3";
    case Release::k21: return "2.1";
  }
  return "?";
}

const char* UsageText() {
  return "mksample - builds a sample OrvBBS installation\n"
         "\n"
         "usage: mksample DIR [--seed N] [--conferences N] [--messages N] [--users N]\n"
         "                    [--areas N] [--text-bytes N] [--aliases]\n"
         "                    [--release 5.0|4.x|3.3|2.1]\n"
         "       mksample DIR --distribution\n"
         "\n"
         "DIR is the main BBS directory (created if missing). The installation is\n"
         "the same, byte for byte, for the same arguments.\n"
         "  --seed N         seed of the sample's contents (default 1)\n"
         "  --conferences N  message conferences (default 5)\n"
         "  --messages N     messages in the whole base (default 200)\n"
         "  --users N        users (default 20)\n"
         "  --areas N        file areas (default 3)\n"
         "  --text-bytes N   average message text size (default 600)\n"
         "  --aliases        users have aliases (ALIAS.IDX; releases 4.x and 5.0)\n"
         "  --release R      data layout of release R (default 5.0)\n"
         "  --distribution   write the distribution files INSTALL copies instead\n"
         "\n"
         "Stored DOS paths name DIR through ORVBBS_DRIVE_<letter> (e.g.\n"
         "ORVBBS_DRIVE_C=/srv/dos and DIR /srv/dos/ORVBBS give C:\\ORVBBS\\).\n";
}

// When an option is repeated, the last one counts. Options not given keep the defaults of the
// Options struct.
ParseResult ParseOptions(int argc, char** argv) {
  ParseResult result;
  Options& o = result.options;
  // Returns a copy of the result, so each error can be reported with a single return statement.
  auto fail = [&result](std::string message) {
    result.outcome = ParseOutcome::kError;
    result.error = std::move(message);
    return result;
  };

  // A separate pass, so that a request anywhere on the line wins over errors before or after it.
  // If both kinds appear, the first one decides.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      result.outcome = ParseOutcome::kVersion;
      return result;
    }
    if (dos::IsUsageRequest(arg)) {
      result.outcome = ParseOutcome::kUsage;
      return result;
    }
  }

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Advances i past the value, so the loop does not read it again as an argument. The next
    // argument is taken whatever it looks like: in "--seed --aliases" the seed text is
    // "--aliases", which ParseSeed refuses.
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string_view text;
    if (arg == "--aliases") {
      o.aliases = true;
    } else if (arg == "--distribution") {
      o.distribution = true;
    } else if (arg == "--seed") {
      if (!value(text) || !ParseSeed(text, o.seed)) return fail("--seed needs a number");
    } else if (arg == "--release") {
      if (!value(text) || !ParseRelease(text, o.release))
        return fail("--release needs 5.0, 4.x, 3.3 or 2.1");
    } else if (arg == "--conferences" || arg == "--messages" || arg == "--users" ||
               arg == "--areas" || arg == "--text-bytes") {
      std::int64_t number = 0;
      if (!value(text) || !ParseNumber(text, number))
        return fail(std::string(arg) + " needs a number");
      if (arg == "--conferences") o.conferences = number;
      else if (arg == "--messages") o.messages = number;
      else if (arg == "--users") o.users = number;
      else if (arg == "--areas") o.areas = number;
      else o.text_bytes = number;
    } else if (arg.starts_with("-")) {
      // A directory whose name starts with a dash also ends here; written as "./-name" it is
      // accepted.
      return fail("unknown option " + std::string(arg));
    } else if (o.dir.empty()) {
      o.dir = arg;
    } else {
      return fail("only one directory, please: " + std::string(arg));
    }
  }
  if (o.dir.empty()) return fail("which directory? (mksample DIR ...)");
  // Checked last because some limits join two options: "--aliases --release 3.3" must fail in
  // either order.
  if (std::string limits = CheckLimits(o); !limits.empty()) return fail(limits);
  return result;
}
