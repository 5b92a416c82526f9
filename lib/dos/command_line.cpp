#include "dos/command_line.h"

#include <cstdio>
#include <cstdlib>

#include "dos/usage_request.h"

namespace dos {

std::string VersionLine(const ProgramInfo& program) {
  return std::string(program.name) + " (OrvBBS maintenance suite) " + program.version;
}

void CheckCommandLine(const std::vector<std::string>& args, const ProgramInfo& program,
                      const std::function<bool(std::string_view)>& known) {
  for (const std::string& arg : args) {
    if (arg == "--version") {
      std::printf("%s\n", VersionLine(program).c_str());
      std::exit(0);
    }
    if (IsUsageRequest(arg)) {
      std::fputs(program.usage, stdout);
      std::exit(0);
    }
  }
  for (const std::string& arg : args) {
    if (known && known(arg)) continue;
    std::fprintf(stderr, "%s: unknown argument \"%s\"\n\n%s", program.name, arg.c_str(),
                 program.usage);
    std::exit(1);
  }
}

}  // namespace dos
