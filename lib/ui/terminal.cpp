#include "ui/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>

#include "dos/cp437.h"
#include "dos/interruption.h"
#include "ui/keys.h"
#include "ui/ui.h"

namespace ui {
namespace {

// How the terminal can show the 16 PC colours.
enum class ColorMode { kMonochrome, kEight, kSixteen, k256, kDirect };

// PC colour index (blue = 1, red = 4, ...) to the terminal's colour numbers.
constexpr std::array<int, 8> kAnsiOfPc = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                          COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// The VGA palette in the xterm 256-colour cube and grey ramp.
constexpr std::array<int, 16> kXterm256OfPc = {16,  19,  34,  37,  124, 127, 130, 248,
                                               240, 63,  83,  87,  203, 207, 227, 231};
constexpr std::array<int, 16> kRgbOfPc = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr mmask_t kMouseEvents = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED |
                                 BUTTON2_PRESSED | BUTTON2_RELEASED | BUTTON2_CLICKED |
                                 BUTTON3_PRESSED | BUTTON3_RELEASED | BUTTON3_CLICKED;

constexpr std::array<int, 7> kHandledSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                                SIGSEGV, SIGBUS, SIGABRT};

// Frame pacing: a one-shot timer marks the frame due about 30 ms after the
// change that asked for it; the program presents it at its next screen call.
// When the program makes none (it went on with other work), the timer fires
// once more a little later and shows the changes from its signal handler.
constexpr long kFrameDelay_ns = 30'000'000;
constexpr long kUnpresentedDelay_ns = 10'000'000;
int FrameSignal() { return SIGRTMIN; }

class TerminalSession;
TerminalSession* active_session = nullptr;

void RestoreAndResignal(int signal_number);
void FrameTimerSignal(int signal_number);

// Blocks the other signals of this back end while one of its handlers runs.
void FillHandlerMask(sigset_t* mask) {
  sigemptyset(mask);
  for (const int signal_number : kHandledSignals) sigaddset(mask, signal_number);
  sigaddset(mask, FrameSignal());
}

class TerminalSession {
 public:
  // Marks the time the program itself is inside curses, when a deferred
  // frame must not be drawn from the timer's signal handler.
  class Busy {
   public:
    explicit Busy(TerminalSession* session) : session_(session) { session_->busy_ = 1; }
    ~Busy() { session_->busy_ = 0; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    TerminalSession* session_;
  };

  bool Open(std::string* error) {
    if (!UseUtf8Locale()) {
      *error = "the terminal needs a UTF-8 locale (set LANG, e.g. LANG=C.UTF-8)";
      return false;
    }
    // ncurses writes to its own copy of the terminal descriptor; whatever the
    // program prints meanwhile is kept and shown once the terminal is back.
    const int tty_fd = dup(STDOUT_FILENO);
    out_ = tty_fd >= 0 ? fdopen(tty_fd, "w") : nullptr;
    if (out_ == nullptr) {
      *error = std::string("cannot use the terminal: ") + std::strerror(errno);
      return false;
    }
    InstallSignalHandlers();
    screen_ = newterm(nullptr, out_, stdin);
    if (screen_ == nullptr || !CanPlaceCursor()) {
      if (screen_ != nullptr) {
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
      }
      const char* term = std::getenv("TERM");
      *error = std::string("the terminal type \"") + (term ? term : "") +
               "\" cannot show the screen";
      std::fclose(out_);
      out_ = nullptr;
      return false;
    }
    active_ = 1;
    active_session = this;
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);
    ChooseColors();
    CaptureOutput();
    CreateFrameTimer();
    erase();
    return true;
  }

  // Gives the terminal back; replays what the program printed meanwhile.
  void Shutdown(bool from_signal) {
    if (!active_) return;
    active_ = 0;  // from now on the frame timer draws nothing
    endwin();
    if (!from_signal) {
      std::fflush(stdout);
      std::fflush(stderr);
    }
    ReleaseOutput();
  }

  bool IsColor() const { return color_mode_ != ColorMode::kMonochrome; }

  bool HasMouse() {
    Busy busy(this);
    if (!mouse_enabled_) {
      mouse_enabled_ = mousemask(kMouseEvents, nullptr) != 0;
      mouseinterval(0);
    }
    return mouse_enabled_ && has_mouse();
  }

  void Present(Video& video) {
    Busy busy(this);
    video_ = &video;
    TakeReadyInput();
    Draw(video, full_redraw_);
    video.TakeChanges();
  }

  void PresentSoon(Video& video) {
    video_ = &video;
    if (!frame_timer_created_) {
      video.SetFrame(Video::Frame::kDue);  // no timer: every change is a frame
      return;
    }
    ArmFrameTimer(kFrameDelay_ns);
  }

  // From the timer's signal handler.
  void FrameTimerExpired() {
    if (!active_ || video_ == nullptr) return;
    const int saved_errno = errno;
    switch (video_->frame()) {
      case Video::Frame::kNone:
        break;
      case Video::Frame::kWaiting:
        video_->SetFrame(Video::Frame::kDue);
        ArmFrameTimer(kUnpresentedDelay_ns);
        break;
      case Video::Frame::kDue:
        // Still not presented: the program is busy elsewhere. Curses is
        // drawn from here only while the program itself is outside it.
        if (busy_) {
          ArmFrameTimer(kUnpresentedDelay_ns);
          break;
        }
        busy_ = 1;
        Draw(*video_, false);
        video_->TakeChanges();
        busy_ = 0;
        break;
    }
    errno = saved_errno;
  }

  InputEvent Read(bool wait) {
    Busy busy(this);
    for (;;) {
      if (!pending_.empty()) {
        const InputEvent event = pending_.front();
        pending_.pop_front();
        return event;
      }
      if (!ReadOne(wait)) return {};
    }
  }

 private:
  static bool UseUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
           std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }

  // A terminal without cursor addressing ("dumb") cannot show the screen.
  static bool CanPlaceCursor() {
    const char* cup = tigetstr(const_cast<char*>("cup"));
    return cup != nullptr && cup != reinterpret_cast<char*>(-1);
  }

  static void InstallSignalHandlers() {
    for (const int signal_number : kHandledSignals) {
      struct sigaction current {};
      sigaction(signal_number, nullptr, &current);
      if (current.sa_handler != SIG_DFL) continue;  // ignored or the program's own
      struct sigaction action {};
      action.sa_handler = RestoreAndResignal;
      FillHandlerMask(&action.sa_mask);
      sigaction(signal_number, &action, nullptr);
    }
  }

  void ArmFrameTimer(long delay_ns) {
    itimerspec when{};
    when.it_value.tv_nsec = delay_ns;
    timer_settime(frame_timer_, 0, &when, nullptr);
  }

  // Interrupted system calls of the program restart (SA_RESTART).
  void CreateFrameTimer() {
    struct sigaction action {};
    action.sa_handler = FrameTimerSignal;
    action.sa_flags = SA_RESTART;
    FillHandlerMask(&action.sa_mask);
    if (sigaction(FrameSignal(), &action, nullptr) != 0) return;
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = FrameSignal();
    frame_timer_created_ = timer_create(CLOCK_MONOTONIC, &event, &frame_timer_) == 0;
  }

  void CaptureOutput() {
    capture_fd_ = memfd_create("orvbbs-output", MFD_CLOEXEC);
    if (capture_fd_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(capture_fd_, STDOUT_FILENO);
    if (isatty(STDERR_FILENO)) {
      saved_stderr_ = dup(STDERR_FILENO);
      dup2(capture_fd_, STDERR_FILENO);
    }
  }

  // Only async-signal-safe calls: this also runs from a signal handler.
  void ReleaseOutput() {
    if (capture_fd_ < 0) return;
    if (saved_stdout_ >= 0) dup2(saved_stdout_, STDOUT_FILENO);
    if (saved_stderr_ >= 0) dup2(saved_stderr_, STDERR_FILENO);
    lseek(capture_fd_, 0, SEEK_SET);
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(capture_fd_, chunk, sizeof chunk)) > 0) {
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = write(STDOUT_FILENO, chunk + done, static_cast<size_t>(got - done));
        if (put <= 0) break;
        done += put;
      }
    }
    close(capture_fd_);
    capture_fd_ = -1;
    if (saved_stdout_ >= 0) close(saved_stdout_);
    if (saved_stderr_ >= 0) close(saved_stderr_);
    saved_stdout_ = saved_stderr_ = -1;
  }

  void ChooseColors() {
    if (!has_colors() || start_color() != OK || COLORS < 8) {
      color_mode_ = ColorMode::kMonochrome;
      return;
    }
    if (tigetflag(const_cast<char*>("RGB")) > 0 && COLORS >= 0x1000000) {
      color_mode_ = ColorMode::kDirect;
    } else if (COLORS >= 256) {
      color_mode_ = ColorMode::k256;
    } else if (COLORS >= 16) {
      color_mode_ = ColorMode::kSixteen;
    } else {
      color_mode_ = ColorMode::kEight;
    }
    pair_of_key_.fill(-1);
  }

  int TerminalColor(int pc_color) const {
    switch (color_mode_) {
      case ColorMode::kDirect: return kRgbOfPc[pc_color];
      case ColorMode::k256: return kXterm256OfPc[pc_color];
      case ColorMode::kSixteen: return kAnsiOfPc[pc_color & 7] + (pc_color & 8);
      default: return kAnsiOfPc[pc_color & 7];
    }
  }

  // The curses attributes and colour pair of a PC attribute byte.
  void Style(unsigned char attr, attr_t* attrs, short* pair) {
    const int fg = attr & 0x0F;
    const int bg = attr >> 4;
    *attrs = A_NORMAL;
    *pair = 0;
    if (color_mode_ == ColorMode::kMonochrome) {
      if ((bg & 7) != 0) *attrs |= A_REVERSE;
      if (fg & 8) *attrs |= A_BOLD;
      return;
    }
    int key = attr;
    if (color_mode_ == ColorMode::kEight) {
      // Bright foregrounds show bold; backgrounds lose their brightness.
      if (fg & 8) *attrs |= A_BOLD;
      key = (bg & 7) * 16 + (fg & 7);
    }
    int& pair_number = pair_of_key_[key];
    if (pair_number < 0) {
      pair_number = 0;
      if (next_pair_ < COLOR_PAIRS &&
          init_extended_pair(next_pair_, TerminalColor(key & 0x0F), TerminalColor(key >> 4)) == OK) {
        pair_number = next_pair_++;
      }
    }
    *pair = static_cast<short>(pair_number);
  }

  void Draw(const Video& video, bool full) {
    full_redraw_ = false;
    if (LINES < kRows || COLS < kColumns) {
      if (!too_small_ || full) {
        erase();
        mvprintw(0, 0, "This screen needs a terminal of at least %d x %d characters;",
                 kColumns, kRows);
        mvprintw(1, 0, "this one has %d x %d. Please enlarge it.", COLS, LINES);
        curs_set(0);
        refresh();
      }
      too_small_ = true;
      return;
    }
    if (too_small_) {
      too_small_ = false;
      full = true;
    }
    if (full) {
      // Repaint from a cleared terminal, never by scrolling what it shows.
      clearok(curscr, TRUE);
      erase();
    }
    for (int row = 0; row < kRows; ++row) {
      if (!full && (video.changed_rows() & (1u << row)) == 0) continue;
      std::array<cchar_t, kColumns> line{};
      for (int col = 0; col < kColumns; ++col) {
        const UICell cell = video.Get(row, col);
        const wchar_t glyph[2] = {static_cast<wchar_t>(dos::kCp437ToUnicode[cell.ch]), L'\0'};
        const Video::Pointer& pointer = video.pointer();
        const bool under_pointer = pointer.visible && pointer.row == row && pointer.col == col;
        attr_t attrs = A_NORMAL;
        short pair = 0;
        // The driver's pointer keeps the colour bits and inverts them.
        Style(under_pointer ? static_cast<unsigned char>((cell.attr & 0x77) ^ 0x77) : cell.attr,
              &attrs, &pair);
        setcchar(&line[col], glyph, attrs, pair, nullptr);
      }
      mvwadd_wchnstr(stdscr, row, 0, line.data(), kColumns);
    }
    const int visibility = video.cursor_visible() ? (video.cursor_start() < 4 ? 2 : 1) : 0;
    if (visibility != cursor_visibility_ || full) {
      curs_set(visibility);
      cursor_visibility_ = visibility;
    }
    if (Video::Inside(video.cursor_row(), video.cursor_col())) {
      wmove(stdscr, video.cursor_row(), video.cursor_col());
    }
    wnoutrefresh(stdscr);
    doupdate();
  }

  // Reads what the terminal has ready, so that a resize is noticed while the
  // program works.
  void TakeReadyInput() {
    while (ReadOne(false)) {
    }
  }

  // Reads one key or mouse report into pending_ (a resize redraws at once).
  // While the terminal is too small for the screen, the notice to enlarge it
  // hides what the keys would act on: they do nothing then. False when
  // nothing was there without waiting.
  bool ReadOne(bool wait) {
    wtimeout(stdscr, wait ? -1 : 0);
    wint_t ch = 0;
    const int status = wget_wch(stdscr, &ch);
    if (status == ERR) {
      if (!wait) return false;
      if (errno == EINTR) return true;
      pending_.push_back({InputEvent::Kind::kEnd});  // the terminal has gone
      return true;
    }
    const bool too_small = LINES < kRows || COLS < kColumns;
    if (status == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        // Leaving and resuming curses mode sends the terminal's set-up again,
        // so the scrolling region grows with the window.
        endwin();
        full_redraw_ = true;
        if (video_ != nullptr) {
          Draw(*video_, true);
          video_->TakeChanges();
        }
      } else if (ch == KEY_MOUSE) {
        if (too_small) {
          MEVENT ignored{};
          getmouse(&ignored);
        } else {
          TakeMouseReport();
        }
      } else if (const int key = PcKeyFromCursesKey(static_cast<int>(ch)); key != 0 && !too_small) {
        pending_.push_back({InputEvent::Kind::kKey, key});
      }
      return true;
    }
    if (too_small) return true;
    if (ch == 0x1B) {
      pending_.push_back({InputEvent::Kind::kKey, AltOrEsc()});
      return true;
    }
    // A character that code page 437 lacks cannot be typed: the terminal
    // beeps instead of dropping it without a word.
    if (const int key = PcKeyFromCharacter(ch); key != 0) {
      pending_.push_back({InputEvent::Kind::kKey, key});
    } else {
      beep();
    }
    return true;
  }

  // ESC followed at once by a letter is Alt + that letter.
  int AltOrEsc() {
    wtimeout(stdscr, 0);
    wint_t next = 0;
    const int status = wget_wch(stdscr, &next);
    if (status == OK) {
      if (next < 0x80 && UIAltKey(static_cast<char>(next)) != 0) {
        return UIAltKey(static_cast<char>(next));
      }
      unget_wch(static_cast<wchar_t>(next));
    } else if (status == KEY_CODE_YES) {
      ungetch(static_cast<int>(next));
    }
    return kKeyEsc;
  }

  void TakeMouseReport() {
    MEVENT report{};
    if (getmouse(&report) != OK) return;
    const int row = report.y < 0 ? 0 : (report.y >= kRows ? kRows - 1 : report.y);
    const int col = report.x < 0 ? 0 : (report.x >= kColumns ? kColumns - 1 : report.x);
    struct Button {
      mmask_t pressed, released, clicked;
      int bit;
    };
    constexpr Button kButtons[] = {{BUTTON1_PRESSED, BUTTON1_RELEASED, BUTTON1_CLICKED, 1},
                                   {BUTTON3_PRESSED, BUTTON3_RELEASED, BUTTON3_CLICKED, 2},
                                   {BUTTON2_PRESSED, BUTTON2_RELEASED, BUTTON2_CLICKED, 4}};
    const int64_t now_ms = MonotonicNow_ms();
    for (const Button& button : kButtons) {
      if (report.bstate & (button.pressed | button.clicked)) {
        buttons_ |= button.bit;
        pending_.push_back({InputEvent::Kind::kMouse, 0, row, col, buttons_, now_ms});
      }
      if (report.bstate & (button.released | button.clicked)) {
        buttons_ &= ~button.bit;
        pending_.push_back({InputEvent::Kind::kMouse, 0, row, col, buttons_, now_ms});
      }
    }
  }

  FILE* out_ = nullptr;            // the terminal, for ncurses alone
  SCREEN* screen_ = nullptr;
  volatile sig_atomic_t active_ = 0;  // ncurses owns the terminal
  volatile sig_atomic_t busy_ = 0;    // the program is inside curses
  int capture_fd_ = -1;            // the program's output while ncurses runs
  int saved_stdout_ = -1;
  int saved_stderr_ = -1;

  ColorMode color_mode_ = ColorMode::kMonochrome;
  std::array<int, 256> pair_of_key_{};  // colour pair of a colour combination
  int next_pair_ = 1;

  Video* video_ = nullptr;        // the screen, for resizes and deferred frames
  bool full_redraw_ = true;
  bool too_small_ = false;
  int cursor_visibility_ = -1;

  timer_t frame_timer_{};
  bool frame_timer_created_ = false;

  bool mouse_enabled_ = false;
  int buttons_ = 0;               // buttons down, as the last reports left them
  std::deque<InputEvent> pending_;
};

void RestoreAndResignal(int signal_number) {
  if (active_session != nullptr) active_session->Shutdown(true);
  dos::WriteInterruptedLine(signal_number);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void FrameTimerSignal(int) {
  if (active_session != nullptr) active_session->FrameTimerExpired();
}

class TerminalPresenter final : public Presenter {
 public:
  explicit TerminalPresenter(TerminalSession* session) : session_(session) {}
  bool ShowsFrames() const override { return true; }
  bool IsColor() const override { return session_->IsColor(); }
  void Present(Video& video) override { session_->Present(video); }
  void PresentSoon(Video& video) override { session_->PresentSoon(video); }
  void Shutdown() override { session_->Shutdown(false); }

 private:
  TerminalSession* session_;
};

class TerminalInput final : public InputSource {
 public:
  explicit TerminalInput(TerminalSession* session) : session_(session) {}
  bool HasMouse() override { return session_->HasMouse(); }
  InputEvent Read(bool wait) override { return session_->Read(wait); }

 private:
  TerminalSession* session_;
};

}  // namespace

std::optional<TerminalBackends> OpenTerminal(std::string* error) {
  // One session per program, alive until the very end (signal handlers and
  // exit handlers reach it).
  static TerminalSession* const session = new TerminalSession;
  if (!session->Open(error)) return std::nullopt;
  return TerminalBackends{std::make_unique<TerminalPresenter>(session),
                          std::make_unique<TerminalInput>(session)};
}

}  // namespace ui
