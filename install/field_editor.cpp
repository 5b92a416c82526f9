/*
 * Edits a string in place: each pass redraws the field and applies one key, so the caller's text
 * is already changed whichever key ends the editing.
 */
#include "field_editor.h"

#include "ui/ui.h"

namespace {

void DrawField(int row, int col, int width, const std::string& text) {
  std::string shown = text;
  // Padding with blanks wipes a character that Backspace or Home removed.
  shown.resize(static_cast<std::size_t>(width), ' ');
  UIOutStr(row, col, shown.c_str());
}

}  // namespace

int EditField(FieldMode mode, int row, int col, int width, std::string& text) {
  const auto capacity = static_cast<std::size_t>(width);
  if (text.size() > capacity) text.resize(capacity);
  for (;;) {
    DrawField(row, col, width, text);
    if (mode == FieldMode::kDisplayOnly) return 0;

    const int length = static_cast<int>(text.size());
    // In a full field the cursor stays on the last column instead of moving past it.
    UICursorMove(row, col + (length < width ? length : width - 1));
    UICursorOn();
    const int key = UIGetKey();
    UICursorOff();

    if (key == kKeyBackspace) {
      if (!text.empty()) text.pop_back();
    } else if (key == kKeyHome) {
      text.clear();
    } else if (key >= 32 && key <= 255) {  // a CP437 character, letters beyond ASCII too
      if (text.size() < capacity) text.push_back(static_cast<char>(key));
    } else {
      return key;
    }
  }
}
