// The "video memory": 25 x 80 cells of (CP437 character, attribute), the
// hardware cursor (position and shape), which rows changed since the screen
// was last presented and how far the next frame is. Rows and columns are
// 0-based here.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>

#include "ui/ui.h"

namespace ui {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

class Video {
 public:
  static bool Inside(int row, int col) {
    return row >= 0 && row < kRows && col >= 0 && col < kColumns;
  }

  // Cells outside the screen read as a blank in 0x07; writes to them are dropped.
  UICell Get(int row, int col) const {
    return Inside(row, col) ? cells_[row * kColumns + col] : UICell{};
  }
  void Set(int row, int col, UICell cell) {
    if (!Inside(row, col)) return;
    cells_[row * kColumns + col] = cell;
    MarkRow(row);
  }
  void SetChar(int row, int col, unsigned char ch) {
    if (!Inside(row, col)) return;
    cells_[row * kColumns + col].ch = ch;
    MarkRow(row);
  }
  void SetAttr(int row, int col, unsigned char attr) {
    if (!Inside(row, col)) return;
    cells_[row * kColumns + col].attr = attr;
    MarkRow(row);
  }

  // Hardware cursor, 0-based, and its shape (start line 0x20 and up: hidden).
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  int cursor_start() const { return cursor_start_; }
  int cursor_end() const { return cursor_end_; }
  bool cursor_visible() const { return cursor_start_ < 0x20; }
  void SetCursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
    cursor_changed_ = true;
  }
  void SetCursorShape(int start, int end) {
    cursor_start_ = start;
    cursor_end_ = end;
    cursor_changed_ = true;
  }

  // The mouse driver's text pointer: shown on its cell with the colours
  // inverted while the driver's show/hide counter is at zero.
  struct Pointer {
    bool visible = false;
    int row = 0;
    int col = 0;
    bool operator==(const Pointer&) const = default;
  };
  const Pointer& pointer() const { return pointer_; }
  void SetPointer(const Pointer& pointer) {
    if (pointer == pointer_) return;
    if (Inside(pointer_.row, pointer_.col)) MarkRow(pointer_.row);
    if (Inside(pointer.row, pointer.col)) MarkRow(pointer.row);
    pointer_ = pointer;
  }

  // Bit r set: row r changed since TakeChanges.
  uint32_t changed_rows() const { return changed_rows_; }
  bool changed() const { return changed_rows_ != 0 || cursor_changed_; }
  void TakeChanges() {
    changed_rows_ = 0;
    cursor_changed_ = false;
    frame_ = static_cast<std::sig_atomic_t>(Frame::kNone);
  }

  // The frame that will show the changes: asked for (kWaiting) after the
  // first change since the screen was presented, then due (kDue) when the
  // back end's timer says so. The timer's signal handler sets it, so that
  // a program writing cells in a tight loop pays one test per write.
  // TakeChanges ends the frame.
  enum class Frame : std::sig_atomic_t { kNone, kWaiting, kDue };
  Frame frame() const { return static_cast<Frame>(frame_); }
  void SetFrame(Frame frame) { frame_ = static_cast<std::sig_atomic_t>(frame); }
  void MarkAllChanged() {
    changed_rows_ = (1u << kRows) - 1;
    cursor_changed_ = true;
  }

 private:
  void MarkRow(int row) { changed_rows_ |= 1u << row; }

  std::array<UICell, kRows * kColumns> cells_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  int cursor_start_ = 6;  // the colour text mode's underline cursor
  int cursor_end_ = 7;
  Pointer pointer_;
  uint32_t changed_rows_ = 0;
  bool cursor_changed_ = false;
  volatile std::sig_atomic_t frame_ = static_cast<std::sig_atomic_t>(Frame::kNone);
};

}  // namespace ui
