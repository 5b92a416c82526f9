#include "dos/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dos/usage_request.h"

namespace dos {

std::string VersionLine(const ProgramInfo& program) {
  return std::string(program.name) + " (OrvBBS maintenance suite) " + program.version;
}

std::string RunHeading(const ProgramInfo& program, const std::vector<std::string>& args,
                       std::string_view main_dir, std::string_view dir_role) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::string arguments;
  for (const std::string& arg : args) arguments += (arguments.empty() ? "" : " ") + arg;
  return std::string(program.name) + " " + program.version + ", " + when + ", " + std::string(dir_role) + " " +
         std::string(main_dir) + ", arguments: " + (arguments.empty() ? "(none)" : arguments);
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
