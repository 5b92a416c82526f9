// While the terminal back end owns the screen, a fatal message stands in a
// message box centred on row 13, column 40, with the one button "Ok";
// whichever way the box is closed, the program then ends.
#include "ui/fatal_box.h"

#include <string>
#include <vector>

#include "dos/run_ending.h"
#include "ui/ui.h"

namespace ui {
namespace {

// A line that would not fit the screen (a long host path) keeps its end,
// after "...".
std::string ScreenWide(const std::string& line) {
  constexpr std::size_t kMaxChars = 70;
  if (line.size() <= kMaxChars) return line;
  return "..." + line.substr(line.size() - (kMaxChars - 3));
}

void ShowFatalMessage(const std::vector<std::string>& message) {
  static const EXTMENU kOk[] = {{"Ok", 0, nullptr, nullptr}};
  std::vector<std::string> lines;
  for (const std::string& line : message) lines.push_back(ScreenWide(line));
  switch (lines.size()) {
    case 0: break;
    case 1: dialog(13, 40, 1, kOk, 1, 1, lines[0].c_str()); break;
    case 2: dialog(13, 40, 1, kOk, 1, 2, lines[0].c_str(), lines[1].c_str()); break;
    case 3:
      dialog(13, 40, 1, kOk, 1, 3, lines[0].c_str(), lines[1].c_str(), lines[2].c_str());
      break;
    default:
      dialog(13, 40, 1, kOk, 1, 4, lines[0].c_str(), lines[1].c_str(), lines[2].c_str(),
             lines[3].c_str());
      break;
  }
}

}  // namespace

void ShowFatalsInMessageBox() { dos::SetFatalDisplay(ShowFatalMessage); }

}  // namespace ui
