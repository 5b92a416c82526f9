// Windows: framed rectangles with save-under, shadow, their own cursor and
// text output; and the start-up window that keeps the screen the program
// found.
#include <cstdlib>
#include <new>

#include "dos/run_ending.h"
#include "ui/format.h"
#include "ui/platform.h"
#include "ui/ui.h"
#include "ui/window_ops.h"

// Overwrites the rectangle without saving it, so a caller that wants the old cells back must save
// them first, as UIWinOpen does.
void UIWinDraw(int row1, int col1, int row2, int col2, int attr, int flags) {
  UIFill(row1, col1, row2, col2, ' ', attr);
  if ((flags & 3) != kUIFrameNone) UIDrawBox(row1, col1, row2, col2, flags & 3, attr);
  if (flags & kUIShadow) {
    // The shadow only recolours cells, so the text beneath stays readable. A window at (5, 10, 10,
    // 30) darkens rows 6..11 in columns 31..32, then row 11 in columns 12..32.
    UIColor(row1 + 1, col2 + 1, row2 + 1, col2 + 2, 0x07);
    UIColor(row2 + 1, col1 + 2, row2 + 1, col2 + 2, 0x07);
  }
}

UIWindow* UIWinOpen(int row1, int col1, int row2, int col2, int attr, int flags) {
  // A window with attribute 0 is never drawn; it keeps flags 0 so that its
  // save area is exactly its rectangle.
  if (attr == 0) flags = 0;
  auto* window = static_cast<UIWindow*>(std::malloc(sizeof(UIWindow)));
  unsigned char* buffer = nullptr;
  if (window != nullptr) {
    buffer = static_cast<unsigned char*>(
        std::malloc(static_cast<std::size_t>(ui::SaveAreaBytes(row1, col1, row2, col2, flags))));
  }
  // One test covers both allocations, because buffer stays null when the window itself could not
  // be allocated. The code below relies on EndFatal not returning.
  if (buffer == nullptr) {
    std::free(window);
    dos::EndFatal("Not enough memory to open window\n");
  }
  *window = UIWindow{static_cast<int16_t>(row1), static_cast<int16_t>(col1),
                     static_cast<int16_t>(row2), static_cast<int16_t>(col2),
                     static_cast<uint16_t>(attr), static_cast<uint16_t>(flags),
                     buffer, 0, 0, 0, 0, 0};
  // Must come before the drawing, or the save area would hold the new window instead of what it
  // covers.
  ui::WinSaveUnder(*window);
  if (attr != 0) UIWinDraw(row1, col1, row2, col2, attr, flags);
  ui::WinTakeCursor(*window);
  return window;
}

// Frees the window, so callers should overwrite their pointer with the returned nullptr.
// Overlapping windows need closing in reverse order of opening, since each puts back the cells it
// found.
UIWindow* UIWinClose(UIWindow* window) {
  if (window == nullptr) return nullptr;
  ui::WinRestoreUnder(*window);
  ui::WinGiveCursorBack(*window);
  std::free(window->buffer);
  std::free(window);
  return nullptr;
}

void UIWinCursorMove(UIWindow* window, int row, int col) { ui::WinCursorMove(*window, row, col); }

void UIWinClear(UIWindow* window) { ui::WinClear(*window); }

void UIWinHorizontalBar(UIWindow* window, int position, int total) {
  ui::WinHorizontalBar(*window, position, total);
}

void UIWinOutStr(UIWindow* window, int row, int col, const char* string) {
  ui::WinOutStr(*window, row, col, string);
}

int UIWinPutc(UIWindow* window, int ch) { return ui::WinPutc(*window, ch); }

int UIWinPrintf(UIWindow* window, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = ui::FormatAndPut([window](int ch) { ui::WinPutc(*window, ch); }, format, args);
  va_end(args);
  return count;
}

namespace {

UIWindow* startup_window = nullptr;

void CloseStartupWindow() {
  // The dump has to precede the close, which replaces the program's last screen with the saved
  // one.
  ui::WriteScreenDumpOnce();
  startup_window = UIWinClose(startup_window);
  UIMouseOff();
}

}  // namespace

void UISIV1() {
  UIInitialize();
  // Attribute 0 saves the whole screen without drawing over it.
  startup_window = UIWinOpen(1, 1, 25, 80, 0);
  ui::PrepareProgramScreen(CloseStartupWindow);
}
