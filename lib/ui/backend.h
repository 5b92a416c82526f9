// Back ends of the cell screen: a Presenter shows the video memory, an
// InputSource delivers keys and mouse events. UIInitialize chooses the
// terminal back end (one object serving as both) or the headless one; tests
// install their own with UseBackends.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/video.h"

namespace ui {

struct InputEvent {
  enum class Kind {
    kNone,   // nothing ready (only when not waiting)
    kKey,    // key: PC key code
    kMouse,  // row, col: 0-based cell; buttons: bit 0 left, 1 right, 2 centre
    kEnd,    // the input has ended for good
  };
  Kind kind = Kind::kNone;
  int key = 0;
  int row = 0;
  int col = 0;
  int buttons = 0;
  int64_t time_ms = 0;  // mouse: when the back end took the report (MonotonicNow_ms); 0 unknown
};

// Milliseconds of a monotonic clock: frame pacing and the times of mouse reports.
int64_t MonotonicNow_ms();

class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual bool HasMouse() = 0;
  // The next event; with wait, blocks until there is one (never kNone).
  virtual InputEvent Read(bool wait) = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // False for a back end that shows nothing while the program runs: the
  // library then never schedules frames.
  virtual bool ShowsFrames() const = 0;
  virtual bool IsColor() const = 0;
  // Shows the rows and cursor that changed and takes the changes.
  virtual void Present(Video& video) = 0;
  // The screen changed and video.frame() is kWaiting: about 30 ms from now
  // the back end sets it to kDue, and the library presents the screen at its
  // next call; if the program makes none for a while, the back end shows the
  // changes itself.
  virtual void PresentSoon(Video& video) = 0;
  // Gives the terminal back as it was; safe to call more than once and from a
  // signal handler.
  virtual void Shutdown() = 0;
};

// Replaces the back ends and puts the screen, cursor, mouse driver and the
// library's globals back to their power-on state.
void UseBackends(std::unique_ptr<Presenter> presenter, std::unique_ptr<InputSource> input);

// The headless back end's parts: keys decoded from the bytes of a file
// descriptor, and a presenter that shows nothing.
std::unique_ptr<InputSource> MakeHeadlessInput(int fd);
std::unique_ptr<Presenter> MakeNullPresenter();

}  // namespace ui
