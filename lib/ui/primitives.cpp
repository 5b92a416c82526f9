// Screen cell operations, text output, cursor, keyboard and mouse: the bottom
// layer every window, object and message box is drawn with.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dos/cp437.h"
#include "ui/format.h"
#include "ui/platform.h"
#include "ui/ui.h"

namespace {

using ui::Screen;

// Every cell operation hides the mouse pointer while it writes, as the
// driver requires, and lets the screen be presented when it is due.
class CellOperation {
 public:
  // Needs a named local at the top of the operation: an unnamed temporary would show the pointer
  // again before the first cell is written.
  CellOperation() { UIMouseOff(); }
  ~CellOperation() {
    // The pointer comes back before the frame is scheduled, because ScheduleFrame may present at
    // once and that frame should include it.
    UIMouseOn();
    ui::ScheduleFrame();
  }
  CellOperation(const CellOperation&) = delete;
  CellOperation& operator=(const CellOperation&) = delete;
};

}  // namespace

// ---- screen cell operations ----------------------------------------------------------

void UIFill(int row1, int col1, int row2, int col2, int ch, int attr) {
  // Rows and columns count from 1 and both corners are included; Video counts from 0. If row1 >
  // row2 or col1 > col2 nothing is written, which UIDrawBox relies on for narrow boxes.
  CellOperation op;
  ui::Video& video = Screen();
  const UICell cell{static_cast<unsigned char>(ch), static_cast<unsigned char>(attr)};
  for (int row = row1; row <= row2; ++row) {
    for (int col = col1; col <= col2; ++col) video.Set(row - 1, col - 1, cell);
  }
}

// Recolours the cells and leaves their characters; UIOut is the counterpart that leaves the
// colours.
void UIColor(int row1, int col1, int row2, int col2, int attr) {
  CellOperation op;
  ui::Video& video = Screen();
  for (int row = row1; row <= row2; ++row) {
    for (int col = col1; col <= col2; ++col) {
      video.SetAttr(row - 1, col - 1, static_cast<unsigned char>(attr));
    }
  }
}

void UIOut(int row1, int col1, int row2, int col2, int ch) {
  CellOperation op;
  ui::Video& video = Screen();
  for (int row = row1; row <= row2; ++row) {
    for (int col = col1; col <= col2; ++col) {
      video.SetChar(row - 1, col - 1, static_cast<unsigned char>(ch));
    }
  }
}

void UIFillOne(int row, int col, int ch, int attr) {
  CellOperation op;
  Screen().Set(row - 1, col - 1,
               UICell{static_cast<unsigned char>(ch), static_cast<unsigned char>(attr)});
}

void UIColorOne(int row, int col, int attr) {
  CellOperation op;
  Screen().SetAttr(row - 1, col - 1, static_cast<unsigned char>(attr));
}

void UIOutOne(int row, int col, int ch) {
  CellOperation op;
  Screen().SetChar(row - 1, col - 1, static_cast<unsigned char>(ch));
}

// Writes each byte as a glyph, control characters included, in the colours already there. The
// column only counts up, with no step to the next row; UIPutc does that. The cursor does not move.
void UIOutStr(int row, int col, const char* string) {
  CellOperation op;
  ui::Video& video = Screen();
  for (int i = 0; string[i] != '\0'; ++i) {
    // The cast matters where char is signed: byte 0x82 must stay 130 and not become negative.
    video.SetChar(row - 1, col - 1 + i, static_cast<unsigned char>(string[i]));
  }
}

// The buffer must hold two bytes per cell, character then attribute, row by row: 3 rows of 10
// columns take 60 bytes. Nothing here can check its size.
void UISave(int row1, int col1, int row2, int col2, void* buffer) {
  CellOperation op;
  const ui::Video& video = Screen();
  auto* out = static_cast<unsigned char*>(buffer);
  for (int row = row1; row <= row2; ++row) {
    for (int col = col1; col <= col2; ++col) {
      const UICell cell = video.Get(row - 1, col - 1);
      *out++ = cell.ch;
      *out++ = cell.attr;
    }
  }
}

// Expects the layout UISave writes, from a rectangle of the same height and width; the position
// may differ.
void UIRestore(int row1, int col1, int row2, int col2, const void* buffer) {
  CellOperation op;
  ui::Video& video = Screen();
  const auto* in = static_cast<const unsigned char*>(buffer);
  for (int row = row1; row <= row2; ++row) {
    for (int col = col1; col <= col2; ++col) {
      video.Set(row - 1, col - 1, UICell{in[0], in[1]});
      in += 2;
    }
  }
}

void UIMove(int row1, int col1, int row2, int col2, int drow, int dcol) {
  CellOperation op;
  const int rows = row2 - row1 + 1;
  const int cols = col2 - col1 + 1;
  // Comparing the two corners as cell offsets gives the direction. Scrolling up from (2,1) to
  // (1,1) compares 80 with 0 and copies forwards; moving down from (1,1) to (2,1) copies
  // backwards, last row first.
  const long source_offset = (row1 - 1) * 80L + (col1 - 1);
  const long target_offset = (drow - 1) * 80L + (dcol - 1);
  ui::Video& video = Screen();
  // Copy in the direction that never overwrites a source cell before it is read.
  if (target_offset <= source_offset) {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        video.Set(drow - 1 + r, dcol - 1 + c, video.Get(row1 - 1 + r, col1 - 1 + c));
      }
    }
  } else {
    for (int r = rows - 1; r >= 0; --r) {
      for (int c = cols - 1; c >= 0; --c) {
        video.Set(drow - 1 + r, dcol - 1 + c, video.Get(row1 - 1 + r, col1 - 1 + c));
      }
    }
  }
}

// ---- text output ------------------------------------------------------------------------

void UICenter(int row, int col, const char* string) {
  // The half length is rounded down: four characters around column 40 take 38 to 41, three take 39
  // to 41.
  UIOutStr(row, col - static_cast<int>(std::strlen(string)) / 2, string);
}

void UIHotString(int row, int col, int hot, const char* string) {
  UIOutStr(row, col, string);
  // The index hot counts from 0 within the string, so 0 colours the character at col itself.
  UIColorOne(row, col + hot, UIMenuHotkey);
}

// Writes at the cursor and moves it on, keeping the attributes of the cells it writes. The cursor
// position lives in Video, so calls continue where the last one stopped.
int UIPutc(int ch) {
  const int row = UICursorRow();
  const int col = UICursorColumn();
  switch (ch) {
    case '\b':
      // Backspace moves without erasing. From column 1 it goes to column 80 of the row above, and
      // at the top left corner it stays.
      if (col > 1) {
        UICursorMove(row, col - 1);
      } else if (row > 1) {
        UICursorMove(row - 1, 80);
      }
      break;
    case '\n':
      // A line feed keeps the column; text that should start at the left edge needs '\r' as well.
      if (row < 25) {
        UICursorMove(row + 1, col);
      } else {
        // On the last row the cursor stays and the text moves: rows 2 to 25 go to 1 to 24 with
        // their colours, then row 25 gets spaces but keeps its attributes.
        UIMove(2, 1, 25, 80, 1, 1);
        UIOut(25, 1, 25, 80, ' ');
      }
      break;
    case '\r':
      UICursorMove(row, 1);
      break;
    default:
      UIOutOne(row, col, ch);
      if (col == 80) {
        // Filling column 80 wraps at once, so a character written at (25,80) scrolls the screen.
        // The recursion is one level deep, as neither of these cases calls UIPutc.
        UIPutc('\r');
        UIPutc('\n');
      } else {
        UICursorMove(row, col + 1);
      }
      break;
  }
  return ch;
}

int UIPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The output passes through UIPutc, so control characters, wrapping and scrolling work as they
  // do there.
  const int count = ui::FormatAndPut([](int ch) { UIPutc(ch); }, format, args);
  va_end(args);
  return count;
}

// Style 0 draws double lines, other values single ones; the inside is left alone. The edges skip
// the corners, so with columns 10 and 11 the horizontal fill runs from 11 to 10 and writes
// nothing.
void UIDrawBox(int row1, int col1, int row2, int col2, int style, int attr) {
  struct Glyphs {
    int top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
  };
  constexpr Glyphs kDouble{0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};
  constexpr Glyphs kSingle{0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
  const Glyphs& g = style == 0 ? kDouble : kSingle;
  UIFillOne(row1, col1, g.top_left, attr);
  UIFill(row1, col1 + 1, row1, col2 - 1, g.horizontal, attr);
  UIFillOne(row1, col2, g.top_right, attr);
  UIFill(row1 + 1, col1, row2 - 1, col1, g.vertical, attr);
  UIFill(row1 + 1, col2, row2 - 1, col2, g.vertical, attr);
  UIFillOne(row2, col1, g.bottom_left, attr);
  UIFill(row2, col1 + 1, row2, col2 - 1, g.horizontal, attr);
  UIFillOne(row2, col2, g.bottom_right, attr);
}

// ---- cursor ---------------------------------------------------------------------------------

void UICursorMove(int row, int col) {
  Screen().SetCursor(row - 1, col - 1);
  // No cell changes here, so there is no CellOperation to schedule the frame.
  ui::ScheduleFrame();
}

int UICursorRow() { return Screen().cursor_row() + 1; }

int UICursorColumn() { return Screen().cursor_col() + 1; }

// A start line of 0x20 is what UICursorOff sets, the PC's way of hiding the cursor.
int UIIsCursorOn() { return Screen().cursor_start() < 0x20 ? 1 : 0; }

namespace {
void SaveCursorShapeOnce() {
  ui::CursorShape& saved = ui::SavedCursorShape();
  // Only the first call saves. Otherwise a second UICursorOff would store the hidden shape, and
  // UICursorOn could not bring the cursor back.
  if (saved.start != -1 || saved.end != -1) return;
  saved.start = Screen().cursor_start();
  saved.end = Screen().cursor_end();
}
}  // namespace

void UICursorOff() {
  SaveCursorShapeOnce();
  Screen().SetCursorShape(0x20, 0x00);
  ui::ScheduleFrame();
}

void UICursorOn() {
  // Without an earlier UICursorOff this saves the present shape, and the call below sets the same
  // one again.
  SaveCursorShapeOnce();
  const ui::CursorShape& saved = ui::SavedCursorShape();
  Screen().SetCursorShape(saved.start, saved.end);
  ui::ScheduleFrame();
}

// ---- keyboard and mouse -------------------------------------------------------------------

int UIKeyPressed() { return ui::KeyWaiting() ? 1 : 0; }

int UIGetKey() { return ui::NextKey(); }

// Returns -1 when there is a mouse and 0 when not, so test for nonzero, not for 1. The pointer is
// hidden afterwards until UIMouseOn.
int UIMouseReset() {
  UIMouseExist = 1;
  if (!ui::MouseReset()) {
    UIMouseExist = 0;
    return 0;
  }
  return -1;  // the driver's "installed"
}

void UIMouseOn() {
  if (UIMouseExist) ui::MouseShow();
}

void UIMouseOff() {
  if (UIMouseExist) ui::MouseHide();
}

void UIMouseRead() {
  // Cleared first, so without a mouse the caller sees zeros and not an old position.
  UIMouseRow = UIMouseColumn = UIMouseLeft = 0;
  if (!UIMouseExist) return;
  const ui::MouseState mouse = ui::MouseRead();
  // Only bit 0 counts here: buttons 3 (left and right) gives 1, buttons 2 gives 0.
  UIMouseLeft = (mouse.buttons & 1) ? 1 : 0;
  UIMouseRow = mouse.row + 1;
  UIMouseColumn = mouse.col + 1;
}

// ---- video set-up ---------------------------------------------------------------------------

// There is no video mode to probe on the host: choosing the back end is all
// the set-up there is.
void UIInitialize() { Screen(); }

int UIIsColor() { return ui::IsColor() ? 1 : 0; }

bool UIHeadless() { return ui::IsHeadless(); }

// ---- the cell screen for tests and reports ----------------------------------------------

UICell UIScreenCell(int row, int col) { return Screen().Get(row - 1, col - 1); }

// Rows end in '\n' and keep their trailing spaces. A glyph may take several UTF-8 bytes, so byte
// offsets in the text are not columns.
std::string UIScreenText(int row1, int col1, int row2, int col2) {
  std::string text;
  for (int row = row1; row <= row2; ++row) {
    for (int col = col1; col <= col2; ++col) {
      const dos::Utf8Glyph& glyph = dos::kCp437Utf8[UIScreenCell(row, col).ch];
      text.append(glyph.data(), dos::Utf8Length(glyph));
    }
    text += '\n';
  }
  return text;
}
