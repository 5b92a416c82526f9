// Key decoding: terminal input to the PC key codes UIGetKey returns.
#pragma once

#include <cstddef>
#include <string_view>

namespace ui {

struct DecodedKey {
  enum class Status {
    kKey,       // key holds a PC key code
    kIgnored,   // a sequence without a PC key (skip length bytes)
    kNeedMore,  // a prefix of a longer sequence: more bytes decide
  };
  Status status = Status::kIgnored;
  int key = 0;
  std::size_t length_bytes = 0;
};

// Decodes the first key of the bytes an xterm sends: CR (and LF) Enter, ESC
// alone Esc, ESC [ and ESC O sequences for the cursor and function keys,
// ESC + letter Alt-letter, 0x7F and 0x08 Backspace, UTF-8 characters that
// code page 437 holds as their CP437 codes. A lone ESC is decided by what
// follows it: with more_may_follow, "ESC" and unfinished sequences ask for
// more bytes; at the end of the input they decode as Esc.
DecodedKey DecodeXtermKey(std::string_view bytes, bool more_may_follow);

// The PC key code of an ncurses function key (KEY_...), 0 when there is none.
int PcKeyFromCursesKey(int curses_key);

// The PC key code of a character read from the terminal, 0 when code page
// 437 has no such character.
int PcKeyFromCharacter(char32_t ch);

}  // namespace ui
