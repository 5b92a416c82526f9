// A scripted input source for the UI tests: keys and mouse events in order,
// then the end of the input.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "ui/backend.h"
#include "ui/ui.h"

namespace ui_test {

class ScriptedInput final : public ui::InputSource {
 public:
  explicit ScriptedInput(bool has_mouse) : has_mouse_(has_mouse) {}
  bool HasMouse() override { return has_mouse_; }
  ui::InputEvent Read(bool) override {
    if (events_.empty()) return {ui::InputEvent::Kind::kEnd};
    const ui::InputEvent event = events_.front();
    events_.pop_front();
    return event;
  }
  ScriptedInput& Key(int key) {
    events_.push_back({ui::InputEvent::Kind::kKey, key});
    return *this;
  }
  // A left click: press and release on the 1-based cell (row, col).
  ScriptedInput& Click(int row, int col) { return ClickAt(row, col, 0); }
  // A click that the terminal reported long before anything was drawn.
  ScriptedInput& EarlyClick(int row, int col) { return ClickAt(row, col, 1); }

 private:
  ScriptedInput& ClickAt(int row, int col, int64_t time_ms) {
    events_.push_back({ui::InputEvent::Kind::kMouse, 0, row - 1, col - 1, 1, time_ms});
    events_.push_back({ui::InputEvent::Kind::kMouse, 0, row - 1, col - 1, 0, time_ms});
    return *this;
  }

  bool has_mouse_;
  std::deque<ui::InputEvent> events_;
};

// Fresh screen, cursor, mouse and globals; returns the script to fill in.
inline ScriptedInput& UseScript(bool has_mouse = true) {
  auto input = std::make_unique<ScriptedInput>(has_mouse);
  ScriptedInput& script = *input;
  ui::UseBackends(ui::MakeNullPresenter(), std::move(input));
  return script;
}

// Fills the screen with a pattern in which every cell differs from its
// neighbours, character and attribute alike.
inline void FillPattern() {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      UIFillOne(row, col, 33 + (row * 7 + col * 3) % 90, (row * 13 + col) % 256);
    }
  }
}

// The characters of row's cells col1..col2 as plain bytes.
inline std::string ScreenChars(int row, int col1, int col2) {
  std::string text;
  for (int col = col1; col <= col2; ++col) text += static_cast<char>(UIScreenCell(row, col).ch);
  return text;
}

struct Snapshot {
  UICell cells[25][80];
  bool operator==(const Snapshot& other) const {
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        if (cells[r][c].ch != other.cells[r][c].ch || cells[r][c].attr != other.cells[r][c].attr) {
          return false;
        }
      }
    }
    return true;
  }
};

inline Snapshot TakeSnapshot() {
  Snapshot s{};
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) s.cells[r][c] = UIScreenCell(r + 1, c + 1);
  }
  return s;
}

}  // namespace ui_test
