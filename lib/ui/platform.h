// The machine under the primitives: the video memory, the back ends, the
// keyboard buffer, the emulated mouse driver and when the screen is presented.
#pragma once

#include <cstdint>

#include "ui/video.h"

namespace ui {

// The video memory. Chooses the back ends on first use.
Video& Screen();

// After a change of the screen: asks the back end for a frame, or presents
// the screen when the frame asked for is due (about 30 ms after the change
// that asked for it), so that a tight loop of writes costs no terminal
// output and each write only a test of the frame's state.
void ScheduleFrame();
// Presents whatever changed now (a key is awaited).
void PresentChanges();

// Keyboard (the BIOS buffer): KeyWaiting never blocks; NextKey waits. When
// the input has ended, KeyWaiting stays true and NextKey ends the program.
bool KeyWaiting();
int NextKey();
// Blocks until a key or mouse event has arrived (or the input has ended).
void WaitForInput();
// Blocks until a mouse event has arrived; false when the input has ended.
bool WaitForMouseEvent();

// The mouse driver: position in cells (0-based) and buttons (bit 0 left,
// bit 1 right, bit 2 centre); show and hide nest as the driver's counter.
struct MouseState {
  int row = 0;
  int col = 0;
  int buttons = 0;
};
bool MouseReset();  // true when a pointing device exists
void MouseShow();
void MouseHide();
MouseState MouseRead();
// Takes the reports made before time_ms (MonotonicNow_ms) as the driver's
// present state instead of events still to read: the driver itself knows
// only where the mouse is and which buttons are down now, so a click made
// while nothing watched the mouse is gone.
void ForgetMouseReportsBefore(int64_t time_ms);

// The cursor shape the library saved before first hiding or showing the
// cursor; start -1 until then.
struct CursorShape {
  int start = -1;
  int end = -1;
};
CursorShape& SavedCursorShape();

bool IsColor();
bool IsHeadless();

// The start-up operations' common steps once the screen is saved: clear it,
// reset and show the mouse, take the colour menu attributes and register
// restore_at_exit.
void PrepareProgramScreen(void (*restore_at_exit)());

// Writes the screen to the file named by ORVBBS_SCREEN_DUMP, once per run.
void WriteScreenDumpOnce();

}  // namespace ui
