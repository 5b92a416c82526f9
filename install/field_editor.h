// The one-line text field of the installer's dialogs: typing appends at the
// end, Backspace removes the last character, Home empties the field.
#pragma once

#include <string>

enum class FieldMode { kEdit, kDisplayOnly };

// Draws `text` left-aligned in `width` columns at (row, col), in the colours
// already on the screen; text longer than the width is cut first. In edit
// mode, edits until a key that is not an editing key and returns its code;
// in display-only mode returns 0 at once.
int EditField(FieldMode mode, int row, int col, int width, std::string& text);
