/*
 * Keeps one process-wide Machine with the cell memory, the chosen back ends and the queued input,
 * and lets the screen, key and mouse primitives work on it. Ready() picks the back ends when they
 * are first needed; M() gives the state without picking any. Input travels from InputSource::Read
 * through Dispatch into the key or the mouse queue, and NextKey and MouseRead take it from there.
 * Screen changes gather in Video until ScheduleFrame or PresentChanges hands them to the
 * presenter, and the waiting functions present before they block, so the user answers to the
 * current screen.
 */
#include "ui/platform.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "dos/interruption.h"
#include "dos/run_report.h"
#include "ui/backend.h"
#include "ui/fatal_box.h"
#include "ui/file_wait_notice.h"
#include "ui/terminal.h"
#include "ui/ui.h"

// While this is 0, UIMouseOn and UIMouseOff do nothing. Row and column count from 1, so 0 in them
// means no mouse was read.
int UIMouseExist = 0;
int UIMouseRow = 0;
int UIMouseColumn = 0;
int UIMouseLeft = 0;
// Attribute bytes: background in the high four bits, foreground in the low four, so 0x70 is black
// on grey. PrepareProgramScreen replaces all three on a colour screen.
int UIMenuNormal = 0x70;
int UIMenuHotkey = 0x7F;
int UIMenuHighlight = 0x07;

namespace ui {
namespace {

constexpr std::size_t kMouseQueueLimit = 256;

struct Machine {
  Video video;
  std::unique_ptr<Presenter> presenter;
  std::unique_ptr<InputSource> input;
  // Copied from the presenter when the back ends are set. While false, ScheduleFrame asks for no
  // frame and PresentChanges does nothing.
  bool shows_frames = false;

  std::deque<int> keys;
  std::deque<InputEvent> mouse_events;
  bool input_ended = false;

  bool mouse_present = false;
  int mouse_visibility = -1;  // the driver's counter: visible at 0
  MouseState mouse;           // as the last UIMouseRead reported it
  int pointer_row = 0;        // where the latest mouse report put the pointer
  int pointer_col = 0;

  CursorShape saved_cursor;
  bool dump_written = false;
};

// Never destroyed: static objects (the start-up window) may still use the
// screen while the program's statics are torn down. Made on first use by the
// program's main thread, the only one that draws; a plain pointer keeps the
// test in every cell operation cheap.
constinit Machine* machine = nullptr;

[[gnu::noinline]] Machine& NewMachine() {
  machine = new Machine;
  return *machine;
}

inline Machine& M() { return machine != nullptr ? *machine : NewMachine(); }

void ShutdownAtExit() {
  WriteScreenDumpOnce();
  if (M().presenter) M().presenter->Shutdown();
}

// Headless unless both stdin and stdout are terminals, or when asked for.
bool HeadlessWanted() {
  const char* mode = std::getenv("ORVBBS_UI");
  return (mode != nullptr && std::strcmp(mode, "headless") == 0) || !isatty(STDIN_FILENO) ||
         !isatty(STDOUT_FILENO);
}

// A terminal that curses cannot drive (TERM=dumb, an unknown TERM) gets the
// headless report instead, with one line that says why.
void ChooseBackends() {
  Machine& m = M();
  bool headless = HeadlessWanted();
  if (!headless) {
    std::string error;
    auto terminal = OpenTerminal(&error);
    if (terminal) {
      m.presenter = std::move(terminal->presenter);
      m.input = std::move(terminal->input);
      ShowFileWaitsOnScreen();
      ShowFatalsInMessageBox();
    } else {
      dos::ReportPrintf(stderr, "%s: %s; running headless, the report follows\n",
                        program_invocation_short_name, error.c_str());
      headless = true;
    }
  }
  // Tested again instead of using else, because a failed OpenTerminal sets the flag above and must
  // end up here too.
  if (headless) {
    m.presenter = MakeNullPresenter();
    m.input = MakeHeadlessInput(STDIN_FILENO);
    dos::NoteInterruptions();
  }
  m.shows_frames = m.presenter->ShowsFrames();
  m.video.MarkAllChanged();
  // Exit handlers run in reverse order of registration: whatever a program registers after this
  // still finds the back end working.
  std::atexit(ShutdownAtExit);
}

Machine& Ready() {
  Machine& m = M();
  if (!m.presenter) ChooseBackends();
  return m;
}

void ShowPointerState() {
  Machine& m = M();
  m.video.SetPointer(
      Video::Pointer{m.mouse_present && m.mouse_visibility == 0, m.pointer_row, m.pointer_col});
}

void Dispatch(const InputEvent& event) {
  Machine& m = M();
  switch (event.kind) {
    case InputEvent::Kind::kKey:
      m.keys.push_back(event.key);
      break;
    case InputEvent::Kind::kMouse:
      // A program that never reads the mouse keeps only the newest reports; the oldest one makes
      // room.
      if (m.mouse_events.size() >= kMouseQueueLimit) m.mouse_events.pop_front();
      m.mouse_events.push_back(event);
      // The pointer moves as soon as a report arrives, while m.mouse changes only when the report
      // is read, so the pointer can be ahead of what MouseRead returns.
      m.pointer_row = event.row;
      m.pointer_col = event.col;
      ShowPointerState();
      break;
    case InputEvent::Kind::kEnd:
      m.input_ended = true;
      break;
    case InputEvent::Kind::kNone:
      break;
  }
}

// Takes in whatever input is ready, without waiting.
void Poll() {
  Machine& m = Ready();
  while (!m.input_ended) {
    const InputEvent event = m.input->Read(false);
    if (event.kind == InputEvent::Kind::kNone) break;
    Dispatch(event);
  }
}

[[noreturn]] void EndOfInput() {
  dos::ReportPrintf(stderr, "%s: end of input while a key was awaited\n",
                    program_invocation_short_name);
  // std::exit still runs the exit handlers, unlike _exit or abort.
  std::exit(1);
}

}  // namespace

// Mouse reports are stamped with this clock, so times passed to ForgetMouseReportsBefore must come
// from here. 5 s and 250000000 ns give 5250.
int64_t MonotonicNow_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Video& Screen() { return Ready().video; }

void ScheduleFrame() {
  Machine& m = M();
  switch (m.video.frame()) {
    case Video::Frame::kWaiting:
      return;
    case Video::Frame::kDue:
      m.presenter->Present(m.video);
      return;
    case Video::Frame::kNone:
      if (!m.shows_frames || !m.video.changed()) return;
      // Must precede PresentSoon: a terminal session without a timer sets kDue in there, and
      // setting kWaiting afterwards would leave a frame that never falls due.
      m.video.SetFrame(Video::Frame::kWaiting);
      m.presenter->PresentSoon(m.video);
      return;
  }
}

void PresentChanges() {
  Machine& m = Ready();
  if (!m.shows_frames || !m.video.changed()) return;
  m.presenter->Present(m.video);
}

bool KeyWaiting() {
  Machine& m = Ready();
  if (m.keys.empty()) Poll();
  ScheduleFrame();
  // True at the end of input as well, so that a loop polling for a key goes on to NextKey, which
  // ends the program, instead of spinning for ever.
  return !m.keys.empty() || m.input_ended;
}

int NextKey() {
  Machine& m = Ready();
  PresentChanges();
  while (m.keys.empty()) {
    if (m.input_ended) EndOfInput();
    Dispatch(m.input->Read(true));
    // Mouse reports that arrive during the wait move the pointer, and this shows it.
    PresentChanges();
  }
  const int key = m.keys.front();
  m.keys.pop_front();
  return key;
}

void WaitForInput() {
  Machine& m = Ready();
  PresentChanges();
  if (!m.keys.empty() || !m.mouse_events.empty() || m.input_ended) return;
  Dispatch(m.input->Read(true));
}

bool WaitForMouseEvent() {
  Machine& m = Ready();
  PresentChanges();
  while (m.mouse_events.empty()) {
    if (m.input_ended) return false;
    Dispatch(m.input->Read(true));
  }
  return true;
}

// Leaves the pointer hidden (counter -1) in the middle of the screen; one MouseShow makes it
// visible. Unread mouse reports are dropped, queued keys stay.
bool MouseReset() {
  Machine& m = Ready();
  m.mouse_present = m.input->HasMouse();
  m.mouse_visibility = -1;
  m.mouse = MouseState{kRows / 2, kColumns / 2, 0};
  m.pointer_row = m.mouse.row;
  m.pointer_col = m.mouse.col;
  m.mouse_events.clear();
  ShowPointerState();
  return m.mouse_present;
}

// Every cell operation hides and shows the pointer: only a change of its
// visibility touches the screen.
void MouseShow() {
  Machine& m = M();
  // The counter stops at 0, so extra shows do not add up. After two hides from 0 it is -2, and
  // only the second show brings the pointer back.
  if (m.mouse_visibility < 0 && ++m.mouse_visibility == 0) ShowPointerState();
}

void MouseHide() {
  // The old value is tested: 0 means the pointer was visible until now. Deeper hides only count.
  if (M().mouse_visibility-- == 0) ShowPointerState();
}

// Takes one report per call, so a press and its release that arrived together are still seen one
// after the other. With none queued it repeats the last state.
MouseState MouseRead() {
  Machine& m = Ready();
  Poll();
  if (!m.mouse_events.empty()) {
    const InputEvent& event = m.mouse_events.front();
    m.mouse = MouseState{event.row, event.col, event.buttons};
    m.mouse_events.pop_front();
  }
  return m.mouse;
}

void ForgetMouseReportsBefore(int64_t time_ms) {
  Machine& m = Ready();
  Poll();
  while (!m.mouse_events.empty()) {
    const InputEvent& event = m.mouse_events.front();
    // Reports are queued in order of arrival, so the first recent one ends the search; time 0
    // marks a report without a stamp, which is kept. With time_ms 1000 and reports at 900, 950 and
    // 1020, the state becomes that of 950 and 1020 stays queued.
    if (event.time_ms == 0 || event.time_ms >= time_ms) break;
    m.mouse = MouseState{event.row, event.col, event.buttons};
    m.mouse_events.pop_front();
  }
}

CursorShape& SavedCursorShape() { return M().saved_cursor; }

bool IsColor() { return Ready().presenter->IsColor(); }

bool IsHeadless() {
  const Machine& m = M();
  // Before the back ends are chosen this only predicts the choice and opens nothing; the answer
  // can change if the terminal then fails to open.
  return m.presenter ? !m.shows_frames : HeadlessWanted();
}

void WriteScreenDumpOnce() {
  Machine& m = M();
  if (m.dump_written) return;
  // Set before the attempt, so a dump that fails is not tried again.
  m.dump_written = true;
  const char* path = std::getenv("ORVBBS_SCREEN_DUMP");
  if (path == nullptr || *path == '\0') return;
  const std::string text = UIScreenText();
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot write the screen dump %s: %s\n",
                 program_invocation_short_name, path, std::strerror(errno));
    return;
  }
  std::fwrite(text.data(), 1, text.size(), file);
  // Buffered text may reach the disk only here, so a full disk can first show as a failed close.
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "%s: cannot write the screen dump %s\n", program_invocation_short_name,
                 path);
  }
}

void PrepareProgramScreen(void (*restore_at_exit)()) {
  // The first cell operation also chooses the back ends, which the mouse reset and the colour test
  // below depend on.
  UIFill(1, 1, 25, 80, ' ', 0x07);
  UIMouseReset();
  UIMouseOn();
  if (UIIsColor()) {
    UIMenuNormal = 0x30;
    UIMenuHotkey = 0x34;
    UIMenuHighlight = 0x47;
  }
  std::atexit(restore_at_exit);
}

// With a presenter in place Ready() never calls ChooseBackends, so this registers no exit handler
// of its own. The old presenter is shut down before the assignment destroys it, and the globals
// are reset by hand because they live outside Machine.
void UseBackends(std::unique_ptr<Presenter> presenter, std::unique_ptr<InputSource> input) {
  Machine& m = M();
  if (m.presenter) m.presenter->Shutdown();
  m = Machine{};
  m.presenter = std::move(presenter);
  m.input = std::move(input);
  m.shows_frames = m.presenter->ShowsFrames();
  UIMouseExist = UIMouseRow = UIMouseColumn = UIMouseLeft = 0;
  UIMenuNormal = 0x70;
  UIMenuHotkey = 0x7F;
  UIMenuHighlight = 0x07;
}

}  // namespace ui
