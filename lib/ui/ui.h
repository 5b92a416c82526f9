// The text-mode UI library: an 80 x 25 screen of (CP437 character, attribute)
// cells with a cursor, keyboard and mouse input, framed windows with
// save-under and shadow, a window object and a message box.
//
// Coordinates are 1-based: rows 1..25, columns 1..80. Rectangles are
// (row1, col1, row2, col2) with both corners included. Attributes are PC text
// attributes: background * 16 + foreground, bit 7 a bright background.
// Nothing is clipped or validated by the drawing logic; cells outside the
// screen are simply not stored (reads of them give a blank in 0x07).
//
// Every operation writes into the cell screen ("video memory"). A back end,
// chosen by UIInitialize, presents it: the ncursesw terminal back end when
// stdin and stdout are terminals, otherwise (or with ORVBBS_UI=headless, or
// when curses cannot drive the terminal, with one line on stderr saying so)
// the headless back end, which reads keys from stdin as xterm byte sequences
// and never writes to stdout. ORVBBS_SCREEN_DUMP=file writes the last screen
// the program showed as 25 lines of UTF-8 text when the program ends.
//
// The run's report: a program prints its report on stdout (and its errors on
// stderr) in the same way whichever back end runs. The terminal back end
// holds that output while it owns the terminal and writes it once the screen
// has been given back (at exit, after a fatal error or a signal), so that the
// scrollback keeps the report. A run ended by SIGINT, SIGTERM or SIGHUP ends
// the report with a line saying so (dos::WriteInterruptedLine). Text from the
// BBS's files goes out through dos::WriteText (dos/console_text.h), in the
// user's character set.
#pragma once

#include <cstdint>
#include <string>

// ---- global state -------------------------------------------------------------

extern int UIMouseExist;   // 1 when a pointing device is available
extern int UIMouseRow;     // mouse cell after the last UIMouseRead (1-based)
extern int UIMouseColumn;
extern int UIMouseLeft;    // 1 when the left button was down at the last UIMouseRead

extern int UIMenuNormal;     // window and menu bodies (0x70; colour 0x30)
extern int UIMenuHotkey;     // hot-key letters (0x7F; colour 0x34)
extern int UIMenuHighlight;  // highlighted items (0x07; colour 0x47)

// ---- key codes (UIGetKey) -------------------------------------------------------
// A key producing a character returns its code; any other key returns
// 256 + its PC scan code.

inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyShiftTab = 271;
inline constexpr int kKeyF1 = 315;
inline constexpr int kKeyF2 = 316;
inline constexpr int kKeyF3 = 317;
inline constexpr int kKeyF4 = 318;
inline constexpr int kKeyF5 = 319;
inline constexpr int kKeyF6 = 320;
inline constexpr int kKeyF7 = 321;
inline constexpr int kKeyF8 = 322;
inline constexpr int kKeyF9 = 323;
inline constexpr int kKeyF10 = 324;
inline constexpr int kKeyHome = 327;
inline constexpr int kKeyUp = 328;
inline constexpr int kKeyPgUp = 329;
inline constexpr int kKeyLeft = 331;
inline constexpr int kKeyRight = 333;
inline constexpr int kKeyEnd = 335;
inline constexpr int kKeyDown = 336;
inline constexpr int kKeyPgDn = 337;
inline constexpr int kKeyIns = 338;
inline constexpr int kKeyDel = 339;

// Alt + letter ('a'..'z' or 'A'..'Z'): 256 + the letter key's scan code;
// 0 for anything else.
constexpr int UIAltKey(char letter) {
  constexpr unsigned char kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                       36, 37, 38, 50, 49, 24, 25, 16, 19,
                                       31, 20, 22, 47, 17, 45, 21, 44};
  if (letter >= 'a' && letter <= 'z') return 256 + kScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return 256 + kScan[letter - 'A'];
  return 0;
}

// ---- screen cell operations -------------------------------------------------------

void UIFill(int row1, int col1, int row2, int col2, int ch, int attr);
void UIColor(int row1, int col1, int row2, int col2, int attr);
void UIOut(int row1, int col1, int row2, int col2, int ch);
void UIFillOne(int row, int col, int ch, int attr);
void UIColorOne(int row, int col, int attr);
void UIOutOne(int row, int col, int ch);
void UIOutStr(int row, int col, const char* string);
// The buffer holds (row2-row1+1) * (col2-col1+1) * 2 bytes: the cells row by
// row, character then attribute.
void UISave(int row1, int col1, int row2, int col2, void* buffer);
void UIRestore(int row1, int col1, int row2, int col2, const void* buffer);
// Copies the rectangle so its top-left cell lands on (drow, dcol); any
// overlap of source and target is handled.
void UIMove(int row1, int col1, int row2, int col2, int drow, int dcol);

// ---- text output -------------------------------------------------------------------

void UICenter(int row, int col, const char* string);
void UIHotString(int row, int col, int hot, const char* string);
int UIPutc(int ch);
int UIPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void UIDrawBox(int row1, int col1, int row2, int col2, int style, int attr);

// ---- cursor ----------------------------------------------------------------------------

void UICursorMove(int row, int col);
int UICursorRow();
int UICursorColumn();
int UIIsCursorOn();
void UICursorOff();
void UICursorOn();

// ---- keyboard and mouse ------------------------------------------------------------

int UIKeyPressed();  // never blocks
int UIGetKey();
int UIMouseReset();
void UIMouseOn();
void UIMouseOff();
void UIMouseRead();

// ---- video set-up -----------------------------------------------------------------------

void UIInitialize();
int UIIsColor();

// True when the headless back end is (or will be) in use: programs then print
// line-oriented reports instead of relying on the screen. May be asked before
// the start-up operation; asking does not take over the terminal.
bool UIHeadless();

// ---- access to the cell screen (tests, reports) --------------------------------------

struct UICell {
  unsigned char ch = ' ';
  unsigned char attr = 0x07;
};
UICell UIScreenCell(int row, int col);
// Characters of the rectangle's cells as UTF-8, one line per row, each
// ending in '\n'.
std::string UIScreenText(int row1 = 1, int col1 = 1, int row2 = 25, int col2 = 80);

// ---- windows ---------------------------------------------------------------------------------

// Flags: bits 0-1 frame (0 double, 1 or 3 single, 2 none), bit 7 shadow.
inline constexpr int kUIFrameDouble = 0;
inline constexpr int kUIFrameSingle = 1;
inline constexpr int kUIFrameNone = 2;
inline constexpr int kUIShadow = 0x80;

struct UIWindow {
  int16_t row1;      // rectangle, frame included
  int16_t col1;
  int16_t row2;
  int16_t col2;
  uint16_t watt;     // body, frame and blank attribute; 0: never drawn
  uint16_t bflg;     // flags, see above
  unsigned char* buffer;  // save-under of the window and its shadow
  int16_t orow;      // hardware cursor when the window was opened
  int16_t ocol;
  uint16_t con;      // 1 when the hardware cursor was visible then
  int16_t crow;      // window cursor, 1-based inside the frame
  int16_t ccol;
};

void UIWinDraw(int row1, int col1, int row2, int col2, int attr, int flags);
// The flags are used only when attr is not 0; a window with attr 0 is not
// drawn and saves exactly its rectangle.
UIWindow* UIWinOpen(int row1, int col1, int row2, int col2, int attr, int flags = 0);
UIWindow* UIWinClose(UIWindow* window);  // returns nullptr; ignores nullptr
void UIWinCursorMove(UIWindow* window, int row, int col);
void UIWinClear(UIWindow* window);
void UIWinHorizontalBar(UIWindow* window, int position, int total);
void UIWinOutStr(UIWindow* window, int row, int col, const char* string);
int UIWinPutc(UIWindow* window, int ch);
int UIWinPrintf(UIWindow* window, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Start-up with a window: saves the screen, clears it, resets the mouse, sets
// the colour menu attributes and restores everything at program exit.
void UISIV1();

// ---- window object ------------------------------------------------------------------------

class UIWindowObject {
 public:
  UIWindowObject() = default;
  ~UIWindowObject();
  UIWindowObject(const UIWindowObject&) = delete;
  UIWindowObject& operator=(const UIWindowObject&) = delete;

  void Open(int row1, int col1, int row2, int col2, int watt, int bflg);
  void Close();
  void VerticalBar(int position, int total);
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int16_t row1 = 0;  // rectangle, frame included
  int16_t col1 = 0;
  int16_t row2 = 0;
  int16_t col2 = 0;
  uint16_t watt = 0;   // body attribute; 0: not drawn
  uint16_t bflg = 0;   // flags as UIWindow's
  uint16_t oflg = 0;   // 1 while open
  unsigned char* buffer = nullptr;  // save-under, owned while open
  int16_t orow = 0;    // hardware cursor when opened
  int16_t ocol = 0;
  uint16_t con = 0;    // 1 when the hardware cursor was visible then
  int16_t crow = 0;    // window cursor, 1-based inside the frame
  int16_t ccol = 0;
};

// Start-up with the library's static window object; otherwise as UISIV1.
void UISIV2();

// ---- message box -----------------------------------------------------------------------------

struct EXTMENU {
  const char* string;   // caption
  int16_t hotkey;       // 0-based index of the hot-key letter in string
  void (*function)();   // run after the box has closed, or nullptr
  void (*help)();       // run on F1 while this button is selected, or nullptr
};

// Shows n centred lines (const char* arguments) above a row of count buttons
// around the centre (row, col) and waits for a choice. Returns 27 for Esc or a
// click outside the box (only when escape is not 0), 0 when the chosen
// button's function ran, otherwise the chosen button's hot-key character in
// upper case.
int dialog(int row, int col, int count, const EXTMENU* menu, int escape, int nlines, ...);
