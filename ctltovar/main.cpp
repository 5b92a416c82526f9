// CTLTOVAR: rewrites the control codes of the display files in the current
// directory as @-variables, showing the old and the new text in two panes.
//
//   ctltovar           every *.BBS file and its .ANS twin
//   ctltovar NAME      NAME.BBS and NAME.ANS (an extension on NAME is ignored)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert_file.h"
#include "dos/dos.h"
#include "dos/usage_request.h"
#include "panes.h"
#include "ui/ui.h"

namespace {

constexpr const char* kUsage =
    "CTLTOVAR 1.0 - OrvBBS control code to @-variable converter\n"
    "\n"
    "Usage: ctltovar [NAME]\n"
    "\n"
    "Rewrites the control codes (Ctrl-B ... Ctrl-P) of the display files in the\n"
    "current directory as @-variables. Without NAME every *.BBS file and its\n"
    ".ANS twin is converted; with NAME, NAME.BBS and NAME.ANS (an extension on\n"
    "NAME is ignored). The previous files are kept as .BB$ and .AN$.\n";

// Files that could not be converted, reported on stderr once the screen the
// sysop had before is back.
std::vector<std::string> failures;

void ReportFailures() {
  for (const std::string& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
}

void Report(const FileResult& result) {
  switch (result.outcome) {
    case Outcome::kMissing:
      break;
    case Outcome::kConverted:
      if (UIHeadless()) {
        std::printf("Converted %s (previous version kept as %s)\n", result.display_name.c_str(),
                    result.backup_name.c_str());
      }
      break;
    case Outcome::kFailed:
      failures.push_back("Unable to convert " + result.display_name + ": " + result.reason +
                         "; the file is unchanged");
      break;
  }
}

// The base names to convert: the command line's name, or else every *.BBS
// file of the current directory without its extension (hidden files, the
// host's dot files, are passed over as the DOS directory search did).
std::vector<std::string> BaseNames(int argc, char** argv) {
  if (argc > 1) return {BaseNameOf(argv[1])};
  std::vector<std::string> bases;
  for (const std::string& name : dos::FindFiles(".", "*.BBS")) {
    if (name.front() == '.') continue;
    bases.push_back(name.substr(0, name.size() - std::string_view(".BBS").size()));
  }
  return bases;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && dos::IsUsageRequest(argv[1])) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Registered before the screen starts, so it runs after the screen is restored.
  std::atexit(ReportFailures);
  UISIV2();
  UIMouseOff();
  ConverterScreen screen;
  screen.Open();

  Converter converter(screen, Report);
  for (const std::string& base : BaseNames(argc, argv)) converter.ConvertBothFiles(base);
  converter.Finish();

  screen.Close();
  return failures.empty() ? 0 : 1;
}
