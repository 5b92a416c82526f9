// Draws a window, then works for 1.5 s without touching the screen: the
// terminal must show the window during the work, not only afterwards.
#include <chrono>
#include <thread>

#include "ui/ui.h"

int main() {
  UISIV2();
  UIMouseOff();
  UIFill(1, 1, 25, 80, ' ', 0x17);
  UIWindow* window = UIWinOpen(5, 5, 10, 40, 0x30, kUIFrameSingle | kUIShadow);
  UIWinPrintf(window, "working");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  UIWinPrintf(window, "\ndone");
  UIGetKey();
  UIWinClose(window);
  return 0;
}
