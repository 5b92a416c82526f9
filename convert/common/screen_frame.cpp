#include "common/screen_frame.h"

#include "common/word_wrap.h"
#include "ui/ui.h"

namespace convert {

namespace {

// The converters' working window; opened once per run.
UIWindowObject window;

constexpr int kBannerAttr = 0x70;
constexpr int kBackgroundChar = 0xB0;
constexpr int kBackgroundAttr = 0x1F;
constexpr int kWindowAttr = 0x1F;
constexpr int kWindowFlags = kUIFrameSingle | kUIShadow;

constexpr int kWindowLeft = 10;
constexpr int kWindowRight = 69;

// The window's text wraps at word boundaries, inside the frame.
void PrintInWindow(const char* text) {
  static WordWrap wrap(kWindowRight - kWindowLeft - 1);
  window.Printf("%s", wrap(text).c_str());
}

// Starts the UI (the screen is saved and comes back at exit). Progress lines
// go to stdout besides the window, headless or not: the terminal back end
// holds them until the screen has been given back, so that the scrollback
// keeps the run's report.
ProgressOutput StartScreen() {
  UISIV2();
  return ProgressOutput::kLines;
}

}  // namespace

ScreenFrame::ScreenFrame(const char* banner, const char* second_line)
    : progress_(StartScreen(), PrintInWindow) {
  UIMouseOff();
  UIFill(1, 1, 2, 80, ' ', kBannerAttr);
  UIFill(3, 1, 25, 80, kBackgroundChar, kBackgroundAttr);
  UICenter(1, 40, banner);
  UICenter(2, 40, second_line);
  window.Open(4, kWindowLeft, 23, kWindowRight, kWindowAttr, kWindowFlags);
}

void ScreenFrame::Finish(bool completed) {
  const std::string outcome = completed ? "Conversion completed" : "Conversion not completed";
  progress_.Conclude(outcome + ".\n", outcome + ".....Press any key.....");
  if (!UIHeadless()) UIGetKey();
  window.Close();
}

}  // namespace convert
