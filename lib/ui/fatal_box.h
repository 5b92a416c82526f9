// Fatal messages shown on the screen (see dos/run_ending.h).
#pragma once

namespace ui {

// From now on a fatal message is shown in a message box with one "Ok"
// button before the program ends.
void ShowFatalsInMessageBox();

}  // namespace ui
