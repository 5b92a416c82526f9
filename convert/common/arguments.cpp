#include "common/arguments.h"

#include <cstdio>
#include <string_view>

namespace convert {

namespace {
constexpr const char* kVersion = "5.0";
}

bool AnswerInformationRequest(int argc, char** argv, const char* program, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      std::fputs(usage, stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("%s (OrvBBS maintenance suite) %s\n", program, kVersion);
      return true;
    }
  }
  return false;
}

}  // namespace convert
