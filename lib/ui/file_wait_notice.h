// Waits for a held file shown on the screen (see dos/file_wait.h).
#pragma once

namespace ui {

// From now on an announced wait shows on the bottom row until it ends.
void ShowFileWaitsOnScreen();

}  // namespace ui
