#include "common/screen_frame.h"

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

void PrintInWindow(const char* text) { window.Printf("%s", text); }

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
  window.Open(4, 10, 23, 69, kWindowAttr, kWindowFlags);
}

void ScreenFrame::Finish(bool completed) {
  progress_.Print(completed ? "Conversion completed.....Press any key....."
                            : "Conversion not completed.....Press any key.....");
  progress_.Finish();
  if (!UIHeadless()) UIGetKey();
  window.Close();
}

}  // namespace convert
