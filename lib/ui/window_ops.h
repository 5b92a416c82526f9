// The window algorithms, shared by the window record (UIWindow) and the
// window object (UIWindowObject), which hold the same fields.
#pragma once

#include <cstdint>

#include "ui/ui.h"

namespace ui {

inline int FrameWidth(int flags) { return (flags & 3) == kUIFrameNone ? 0 : 1; }
inline int ShadowSize(int flags) { return (flags & kUIShadow) ? 1 : 0; }

// Bytes of the save area: the window plus, with a shadow, one row below and
// two columns to the right.
inline long SaveAreaBytes(int row1, int col1, int row2, int col2, int flags) {
  const int s = ShadowSize(flags);
  return static_cast<long>(row2 - row1 + 1 + s) * (col2 - col1 + 1 + 2 * s) * 2;
}

template <typename W>
struct Interior {
  explicit Interior(const W& w)
      : b(FrameWidth(w.bflg)),
        top(w.row1 + b),
        bottom(w.row2 - b),
        left(w.col1 + b),
        right(w.col2 - b) {}
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  int b, top, bottom, left, right;
};

template <typename W>
void WinSaveUnder(W& w) {
  const int s = ShadowSize(w.bflg);
  UISave(w.row1, w.col1, w.row2 + s, w.col2 + 2 * s, w.buffer);
}

template <typename W>
void WinRestoreUnder(const W& w) {
  const int s = ShadowSize(w.bflg);
  UIRestore(w.row1, w.col1, w.row2 + s, w.col2 + 2 * s, w.buffer);
}

template <typename W>
void WinCursorMove(W& w, int row, int col) {
  w.crow = static_cast<int16_t>(row);
  w.ccol = static_cast<int16_t>(col);
  const Interior<W> in(w);
  UICursorMove(in.top + row - 1, in.left + col - 1);
}

// Records the hardware cursor and hides it; the window cursor goes to (1, 1).
template <typename W>
void WinTakeCursor(W& w) {
  w.orow = static_cast<int16_t>(UICursorRow());
  w.ocol = static_cast<int16_t>(UICursorColumn());
  w.con = static_cast<uint16_t>(UIIsCursorOn());
  if (w.con) UICursorOff();
  WinCursorMove(w, 1, 1);
}

template <typename W>
void WinGiveCursorBack(const W& w) {
  UICursorMove(w.orow, w.ocol);
  if (w.con == 1) UICursorOn();
}

template <typename W>
void WinClear(W& w) {
  const Interior<W> in(w);
  UIFill(in.top, in.left, in.bottom, in.right, ' ', w.watt);
  WinCursorMove(w, 1, 1);
}

// The interior moves up one row and its last row is blanked.
template <typename W>
void WinScrollUp(W& w) {
  const Interior<W> in(w);
  UIMove(in.top + 1, in.left, in.bottom, in.right, in.top, in.left);
  UIFill(in.bottom, in.left, in.bottom, in.right, ' ', w.watt);
}

// Cells from the start of the track to the thumb: position * span / total,
// truncated, so that position = total reaches the last track cell. The
// product is formed wide enough for any int arguments (the 16-bit values of
// the DOS callers give the same thumb as 32-bit arithmetic did).
inline int ThumbOffset(int position, int total, int span) {
  if (total == 0) {
    position = 0;
    total = 1;
  }
  return static_cast<int>(static_cast<int64_t>(position) * span / total);
}

template <typename W>
void WinHorizontalBar(const W& w, int position, int total) {
  const int cursor_was_on = UIIsCursorOn();
  if (cursor_was_on) UICursorOff();
  UIFillOne(w.row2, w.col1 + 1, 0x1B, w.watt);
  UIFill(w.row2, w.col1 + 2, w.row2, w.col2 - 2, 0xB1, w.watt);
  UIFillOne(w.row2, w.col2 - 1, 0x1A, w.watt);
  UIFillOne(w.row2, w.col1 + 2 + ThumbOffset(position, total, w.col2 - w.col1 - 4), 0xB0,
            w.watt);
  if (cursor_was_on) UICursorOn();
}

template <typename W>
void WinVerticalBar(const W& w, int position, int total) {
  const int cursor_was_on = UIIsCursorOn();
  if (cursor_was_on) UICursorOff();
  UIFillOne(w.row1 + 1, w.col2, 0x18, w.watt);
  UIFill(w.row1 + 2, w.col2, w.row2 - 2, w.col2, 0xB1, w.watt);
  UIFillOne(w.row2 - 1, w.col2, 0x19, w.watt);
  UIFillOne(w.row1 + 2 + ThumbOffset(position, total, w.row2 - w.row1 - 4), w.col2, 0xB0,
            w.watt);
  if (cursor_was_on) UICursorOn();
}

// Writes from (row, col) to the right and drops what does not fit before the
// interior's right edge; no wrapping.
template <typename W>
void WinOutStr(W& w, int row, int col, const char* string) {
  const Interior<W> in(w);
  WinCursorMove(w, row, col);
  for (const char* p = string; *p != '\0'; ++p) {
    UIOutOne(in.top + w.crow - 1, in.left + w.ccol - 1, static_cast<unsigned char>(*p));
    if (w.ccol == in.width()) return;
    WinCursorMove(w, w.crow, w.ccol + 1);
  }
}

template <typename W>
int WinPutc(W& w, int ch) {
  const Interior<W> in(w);
  switch (ch) {
    case '\b':
      if (w.ccol == 1) {
        if (w.crow != 1) WinCursorMove(w, w.crow - 1, in.width());
      } else {
        WinCursorMove(w, w.crow, w.ccol - 1);
      }
      break;
    case '\n':
      if (w.crow + 1 > in.height()) {
        WinScrollUp(w);
        WinCursorMove(w, in.height(), w.ccol);
      } else {
        WinCursorMove(w, w.crow + 1, w.ccol);
      }
      break;
    case '\r':
      WinCursorMove(w, w.crow, 1);
      break;
    default:
      UIOutOne(in.top + w.crow - 1, in.left + w.ccol - 1, ch);
      if (w.ccol == in.width()) {
        WinPutc(w, '\r');
        WinPutc(w, '\n');
      } else {
        WinCursorMove(w, w.crow, w.ccol + 1);
      }
      break;
  }
  return ch;
}

}  // namespace ui
