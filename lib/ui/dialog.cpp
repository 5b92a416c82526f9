// The message box: centred lines above a row of push buttons, chosen with
// the keyboard (Left/Right, Enter, hot-key letters, Esc, F1 for help) or by
// releasing the left mouse button on a button.
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "dos/run_ending.h"
#include "ui/backend.h"
#include "ui/platform.h"
#include "ui/ui.h"

namespace {

int CaptionLength(const EXTMENU& button) {
  return static_cast<int>(std::strlen(button.string));
}

int HotkeyOf(const EXTMENU& button) {
  return static_cast<unsigned char>(button.string[button.hotkey]);
}

int Upper(int ch) { return std::toupper(static_cast<unsigned char>(ch)); }

struct Box {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// Waits until a key is waiting or the left mouse button is down. Returns the
// key or, for the mouse, the hot-key character of the button the left button
// was released on, kKeyEsc for a release outside the box (when escape is
// allowed), or -1 for a release anywhere else.
int NextInput(const Box& box, int count, const EXTMENU* menu, const int* button_col,
              int escape) {
  for (;;) {
    UIMouseRead();
    if (UIMouseLeft) break;
    if (UIKeyPressed()) return UIGetKey();
    ui::WaitForInput();
  }
  while (ui::WaitForMouseEvent()) {
    UIMouseRead();
    if (!UIMouseLeft) break;
  }
  const int row = UIMouseRow;
  const int col = UIMouseColumn;
  if (row >= box.bottom - 3 && row <= box.bottom - 1 && col >= box.left && col <= box.right) {
    for (int i = 0; i < count; ++i) {
      if (col >= button_col[i] && col <= button_col[i] + CaptionLength(menu[i]) + 3) {
        return HotkeyOf(menu[i]);
      }
    }
    return -1;
  }
  const bool outside = row < box.top || row > box.bottom || col < box.left || col > box.right;
  return outside && escape ? kKeyEsc : -1;
}

void DrawButton(int bottom, int col, const EXTMENU& button, bool selected) {
  UIDrawBox(bottom - 3, col, bottom - 1, col + CaptionLength(button) + 3, selected ? 0 : 1,
            UIMenuNormal);
}

}  // namespace

int dialog(int row, int col, int count, const EXTMENU* menu, int escape, int nlines, ...) {
  const int64_t opened_ms = ui::MonotonicNow_ms();
  std::unique_ptr<const char*[]> lines(new (std::nothrow) const char*[nlines > 0 ? nlines : 1]);
  std::unique_ptr<int[]> button_col(new (std::nothrow) int[count > 0 ? count : 1]);
  if (!lines || !button_col) dos::EndFatal("Out of Memory\n");

  va_list args;
  va_start(args, nlines);
  int maxlen = 0;
  for (int i = 0; i < nlines; ++i) {
    lines[i] = va_arg(args, const char*);
    const int length = static_cast<int>(std::strlen(lines[i]));
    if (length > maxlen) maxlen = length;
  }
  va_end(args);
  int total = count - 1;
  for (int i = 0; i < count; ++i) total += CaptionLength(menu[i]) + 4;
  const int width = maxlen > total ? maxlen : total;

  Box box;
  box.top = row - (nlines + 7) / 2;
  box.bottom = box.top + nlines + 6;
  box.left = col - (width + 4) / 2;
  box.right = box.left + width + 3;
  UIWindow* window = UIWinOpen(box.top, box.left, box.bottom, box.right, UIMenuNormal, 1);
  for (int i = 0; i < nlines; ++i) UICenter(box.top + 2 + i, col, lines[i]);
  int x = col - total / 2;
  for (int i = 0; i < count; ++i) {
    button_col[i] = x;
    DrawButton(box.bottom, x, menu[i], i == 0);
    UIHotString(box.bottom - 2, x + 2, menu[i].hotkey, menu[i].string);
    x += CaptionLength(menu[i]) + 5;
  }

  // Clicks made before the box appeared (while the program worked) are not
  // meant for it; the DOS mouse driver would not have kept them either.
  ui::ForgetMouseReportsBefore(opened_ms);
  int selected = 0;
  for (;;) {
    int input = NextInput(box, count, menu, button_col.get(), escape);
    if (input == kKeyEnter) input = HotkeyOf(menu[selected]);
    if (input == kKeyEsc) {
      if (!escape) continue;
      UIWinClose(window);
      return kKeyEsc;
    }
    if (input == kKeyF1) {
      if (menu[selected].help != nullptr) menu[selected].help();
      continue;
    }
    if (input == kKeyLeft || input == kKeyRight) {
      if (count > 1) {
        DrawButton(box.bottom, button_col[selected], menu[selected], false);
        selected = input == kKeyLeft ? (selected - 1 + count) % count : (selected + 1) % count;
        DrawButton(box.bottom, button_col[selected], menu[selected], true);
      }
      continue;
    }
    if (input < 0x20 || input > 0x7F) continue;
    for (int i = 0; i < count; ++i) {
      if (Upper(HotkeyOf(menu[i])) != Upper(input)) continue;
      UIWinClose(window);
      if (menu[i].function != nullptr) {
        menu[i].function();
        return 0;
      }
      return Upper(input);
    }
  }
}
