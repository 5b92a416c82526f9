// Step 4: node 1's menus MAIN, MESSAGE, FILES and SYSOP in NWORK. Each entry
// "X,rest" becomes "X,X,rest" (menu.h); a menu in the 5.0 form already is
// never converted twice.

#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "dos/dos.h"
#include "dos/dostext.h"
#include "dos/interruption.h"
#include "menu.h"
#include "steps.h"

namespace up4xto50 {

namespace {

constexpr std::size_t kMenuLineChars = 255;

// One menu, written whole under a temporary name, which then takes the
// menu's name under the journal; false when it could not be converted.
bool ConvertMenu(const std::string& nwork, const char* name, convert::Journal& journal,
                 convert::Progress& progress) {
  const std::string unit = std::string("menu ") + name;
  const std::string menu_path = dos::ResolveEntry(nwork, std::string(name) + ".MNU");
  if (journal.Done(unit)) {
    progress.Print("    %s.MNU is converted already.\n", name);
    return true;
  }
  dos::TextReader menu;
  if (!menu.Open(menu_path)) return true;
  std::vector<std::string> lines;  // the title first, line ends removed
  for (std::string line; menu.ReadLine(line, kMenuLineChars);) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  if (menu.Failed()) {
    progress.Report("    Cannot read %s.MNU whole; it is left as it was.\n", name);
    return false;
  }
  menu.Close();
  if (IsConvertedMenu(lines)) {
    progress.Print("    %s.MNU is in the 5.0 form already.\n", name);
    return true;
  }
  convert::RemoveStaleTemporariesBeside(menu_path);
  convert::OutputFile converted;
  if (!converted.Create(menu_path)) {
    progress.Report("    Cannot create a new %s.MNU: %s; it is left as it was.\n", name,
                    converted.ErrorText().c_str());
    return false;
  }
  progress.Print("    Converting %s.MNU.\n", name);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The title line is copied as it is.
    const auto entry = i == 0 ? std::optional(lines[0]) : ConvertMenuEntry(lines[i]);
    if (entry) {
      converted.Write(entry->data(), entry->size());
      converted.Write("\r\n", 2);
    }
  }
  const auto give_up = [&](const std::string& problem) {
    converted.Abandon();
    if (!problem.empty()) {
      progress.Report("    %s; %s.MNU is left as it was.\n", problem.c_str(), name);
    }
    return false;
  };
  if (dos::InterruptionSignal() != 0) return give_up({});
  if (!converted.Prepare()) {
    return give_up("Cannot write " + converted.TemporaryPath() + ": " + converted.ErrorText());
  }
  std::string problem;
  if (!journal.PutInPlace(unit, {{converted, menu_path}}, {}, problem)) {
    if (journal.Done(unit)) {
      progress.Report("    %s; run UP4XTO50 again to finish.\n", problem.c_str());
      return false;
    }
    return give_up(problem);
  }
  return true;
}

}  // namespace

bool ConvertMenus(const std::string& nwork, convert::Journal& journal,
                  convert::Progress& progress) {
  progress.Print("4. Converting node 1's MNU files.\n");
  for (const char* name : {"MAIN", "MESSAGE", "FILES", "SYSOP"}) {
    if (!ConvertMenu(nwork, name, journal, progress)) return false;
  }
  progress.Print("\n");
  return true;
}

}  // namespace up4xto50
