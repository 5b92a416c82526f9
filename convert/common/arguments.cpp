/*
 * Scans the arguments from left to right and answers the first request it meets, wherever it
 * stands, so "--version --help" prints only the version. Unrecognised arguments are passed over.
 */
#include "common/arguments.h"

#include <cstdio>
#include <string_view>

#include "dos/usage_request.h"

namespace convert {

namespace {
constexpr const char* kVersion = "5.0";
}

bool AnswerInformationRequest(int argc, char** argv, const char* program, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("%s (OrvBBS maintenance suite) %s\n", program, kVersion);
      return true;
    }
    if (dos::IsUsageRequest(arg)) {
      std::fputs(usage, stdout);
      return true;
    }
  }
  return false;
}

}  // namespace convert
