// The screen of UP33TO40 and UP4XTO50: two banner rows, a shaded background
// and one framed window with a shadow in which every progress message
// appears, then the final prompt. In a headless run the messages are also
// written to stdout as lines and the prompt waits for no key.
#pragma once

#include "common/progress.h"

namespace convert {

class ScreenFrame {
 public:
  // Starts the UI, draws the banner rows and the background, opens the window.
  ScreenFrame(const char* banner, const char* second_line);
  ScreenFrame(const ScreenFrame&) = delete;
  ScreenFrame& operator=(const ScreenFrame&) = delete;

  Progress& progress() { return progress_; }

  // Shows "Conversion completed.....Press any key....." in the window (or,
  // after a problem, "Conversion not completed..."), ends the report with
  // "Conversion completed." (the prompt is for the screen only), waits for a
  // key (not in a headless run) and closes the window.
  void Finish(bool completed);

 private:
  Progress progress_;
};

}  // namespace convert
