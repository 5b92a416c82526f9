// While the terminal back end owns the screen, a wait for a file another
// process holds shows on the bottom row until the wait ends (the line also
// goes to stderr, which the back end prints once the screen is given back).
#include "ui/file_wait_notice.h"

#include <cstring>
#include <string>

#include "dos/file_wait.h"
#include "ui/platform.h"
#include "ui/ui.h"

namespace ui {
namespace {

constexpr int kNoticeRow = 25;
constexpr int kNoticeAttribute = 0x70;

unsigned char saved_row[80 * 2];
bool showing = false;

void ShowFileWait(const dos::FileWait& wait) {
  if (wait.stage == dos::FileWaitStage::kWaiting) {
    if (!showing) UISave(kNoticeRow, 1, kNoticeRow, 80, saved_row);
    showing = true;
    std::string line(1, ' ');
    line += dos::FileWaitLine(wait);
    line += ' ';
    if (line.size() > 80) line.resize(80);
    UIFill(kNoticeRow, 1, kNoticeRow, 80, ' ', kNoticeAttribute);
    UIOutStr(kNoticeRow, 1 + static_cast<int>(80 - line.size()) / 2, line.c_str());
  } else if (showing) {
    UIRestore(kNoticeRow, 1, kNoticeRow, 80, saved_row);
    showing = false;
  }
  PresentChanges();
}

}  // namespace

void ShowFileWaitsOnScreen() { dos::SetFileWaitDisplay(ShowFileWait); }

}  // namespace ui
