/*
 * Draws a text screen with a banner above two framed panes, one for a file's text as it was read
 * and one for the converted text. Open has to come first, because the other methods work on the
 * window pointers it stores. StartFile then readies both panes for a file, and the echo methods
 * add to them a byte or a variable at a time.
 */
#include "panes.h"

#include <cstdio>

namespace {

constexpr int kBackgroundChar = 0xB1;
constexpr int kBackgroundAttr = 0x0F;
constexpr int kHorizontalLine = 0xC4;
constexpr int kFrameSingleShadow = kUIFrameSingle | kUIShadow;
constexpr int kLeftCol = 4;
constexpr int kRightCol = 77;
constexpr int kCentreCol = 40;
constexpr int kOldTopRow = 8;
constexpr int kNewTopRow = 17;
// The frame takes two of the rows, so five are left for text: the old pane covers rows 8 to 14 and
// the new one rows 17 to 23.
constexpr int kPaneRows = 7;  // frame included
// Room for a title on a pane's top frame row, between the corners.
constexpr std::size_t kTitleWidth = kRightCol - kLeftCol - 1;

// Redraws the frame row (erasing the previous title) and centres the title.
void DrawTitle(int row, const char* format, const std::string& name) {
  std::string shown = name;
  // With no buffer, snprintf only returns the length: 7 for " Old: %s ". The title width is 72, so
  // a name of up to 65 characters is shown whole, and a longer one becomes "..." and its last 62.
  const std::size_t decoration = std::snprintf(nullptr, 0, format, "");
  if (shown.size() + decoration > kTitleWidth) {
    // A long path keeps its end, where the file name is.
    shown = "..." + shown.substr(shown.size() - (kTitleWidth - decoration - 3));
  }
  char title[kTitleWidth + 1];
  std::snprintf(title, sizeof title, format, shown.c_str());
  UIFill(row, kLeftCol + 1, row, kRightCol - 1, kHorizontalLine, UIMenuNormal);
  UICenter(row, kCentreCol, title);
}

}  // namespace

void ConverterScreen::Open() {
  UIFill(1, 1, 25, 80, kBackgroundChar, kBackgroundAttr);
  banner_ = UIWinOpen(2, kLeftCol, 5, kRightCol, UIMenuNormal, kFrameSingleShadow);
  UICenter(3, kCentreCol, "OrvBBS Control Code to @-Variable Converter 1.0");
  UICenter(4, kCentreCol, "Control codes become @-variables; old files are kept as .BB$ and .AN$");
  old_pane_ = UIWinOpen(kOldTopRow, kLeftCol, kOldTopRow + kPaneRows - 1, kRightCol,
                        UIMenuNormal, kFrameSingleShadow);
  new_pane_ = UIWinOpen(kNewTopRow, kLeftCol, kNewTopRow + kPaneRows - 1, kRightCol,
                        UIMenuNormal, kFrameSingleShadow);
}

void ConverterScreen::Close() {
  new_pane_ = UIWinClose(new_pane_);
  old_pane_ = UIWinClose(old_pane_);
  banner_ = UIWinClose(banner_);
}

void ConverterScreen::StartFile(const std::string& display_name) {
  UIWinClear(old_pane_);
  DrawTitle(kOldTopRow, " Old: %s ", display_name);
  UIWinClear(new_pane_);
  DrawTitle(kNewTopRow, " New: %s ", display_name);
}

void ConverterScreen::EchoOld(unsigned char c) { UIWinPutc(old_pane_, c); }

void ConverterScreen::EchoNew(unsigned char c) { UIWinPutc(new_pane_, c); }

void ConverterScreen::ShowNewVariable(const char* variable) {
  // The variable goes in as an argument, so a percent sign in it is not taken as a format.
  UIWinPrintf(new_pane_, "%s", variable);
}
