/*
 * Turns terminal input into PC key codes, either from raw xterm bytes or from keys and characters
 * that curses has already decoded. The byte decoder keeps no state: it looks at the front of the
 * buffer and answers with one key, a run to drop, or a request for more bytes. The caller removes
 * the reported length and calls again, as HeadlessInput::Read does. Escape sequences go through
 * the lookup tables and UTF-8 through the code page 437 mapping, where 0 means no key.
 */
#include "ui/keys.h"

#include <curses.h>

#include "dos/cp437.h"
#include "ui/ui.h"

namespace ui {
namespace {

constexpr char kEsc = 0x1B;

DecodedKey Key(int key, std::size_t length_bytes) {
  return {DecodedKey::Status::kKey, key, length_bytes};
}
DecodedKey Ignored(std::size_t length_bytes) {
  return {DecodedKey::Status::kIgnored, 0, length_bytes};
}
// Length 0 leaves the bytes in the caller's buffer, so the sequence is decoded again from its
// start once more have arrived.
constexpr DecodedKey kNeedMore{DecodedKey::Status::kNeedMore, 0, 0};

// ESC [ <number> ~
int KeyOfTildeNumber(int number) {
  switch (number) {
    case 1: case 7: return kKeyHome;
    case 2: return kKeyIns;
    case 3: return kKeyDel;
    case 4: case 8: return kKeyEnd;
    case 5: return kKeyPgUp;
    case 6: return kKeyPgDn;
    case 11: return kKeyF1;
    case 12: return kKeyF2;
    case 13: return kKeyF3;
    case 14: return kKeyF4;
    case 15: return kKeyF5;
    case 17: return kKeyF6;
    case 18: return kKeyF7;
    case 19: return kKeyF8;
    case 20: return kKeyF9;
    case 21: return kKeyF10;
    default: return 0;
  }
}

// The final letter of ESC [ ... or ESC O ... (modifiers are not told apart).
int KeyOfFinalLetter(char letter) {
  switch (letter) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return kKeyF1;
    case 'Q': return kKeyF2;
    case 'R': return kKeyF3;
    case 'S': return kKeyF4;
    case 'Z': return kKeyShiftTab;
    default: return 0;
  }
}

// ESC [ parameters final: parameters are digits and ';', the final byte is
// 0x40..0x7E. bytes starts after "ESC [".
DecodedKey DecodeCsi(std::string_view bytes, bool more_may_follow) {
  if (!bytes.empty() && bytes[0] == '[') {
    // Linux console F1-F5: ESC [ [ A..E
    if (bytes.size() < 2) return more_may_follow ? kNeedMore : Key(kKeyEsc, 1);
    if (bytes[1] >= 'A' && bytes[1] <= 'E') return Key(kKeyF1 + (bytes[1] - 'A'), 4);
    return Ignored(4);
  }
  int first_number = 0;
  bool in_first = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      // Growth stops once the number reaches 1000, so a long run of digits cannot overflow; the
      // result, at most 9999, matches no table entry.
      if (in_first && first_number < 1000) first_number = first_number * 10 + (c - '0');
      continue;
    }
    if (c == ';' || c == '<' || c == '?') {
      in_first = false;
      continue;
    }
    // Counts ESC, [ and the bytes up to c: for ESC [ 5 ~ the tilde is at i = 1, giving 4.
    const std::size_t length = 2 + i + 1;
    // The sequence is broken; c itself is left in the buffer, since it may start the next key,
    // such as another ESC.
    if (c < 0x40 || c > 0x7E) return Ignored(length - 1);
    const int key = c == '~' ? KeyOfTildeNumber(first_number) : KeyOfFinalLetter(c);
    return key != 0 ? Key(key, length) : Ignored(length);
  }
  // At the end of input only the ESC is consumed; the bytes after it are then decoded as ordinary
  // characters.
  return more_may_follow ? kNeedMore : Key(kKeyEsc, 1);
}

// Sequence length by lead byte; 0 for bytes that cannot start valid UTF-8, such as continuation
// bytes and 0xC0.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

DecodedKey DecodeXtermKey(std::string_view bytes, bool more_may_follow) {
  if (bytes.empty()) return more_may_follow ? kNeedMore : Ignored(0);
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kEsc) {
    if (bytes.size() == 1) return more_may_follow ? kNeedMore : Key(kKeyEsc, 1);
    const char next = bytes[1];
    if (next == '[') return DecodeCsi(bytes.substr(2), more_may_follow);
    if (next == 'O') {
      if (bytes.size() == 2) return more_may_follow ? kNeedMore : Key(kKeyEsc, 1);
      const int key = KeyOfFinalLetter(bytes[2]);
      return key != 0 ? Key(key, 3) : Ignored(3);
    }
    const int alt = UIAltKey(next);
    if (alt != 0) return Key(alt, 2);
    // Not an Alt combination: Esc is reported alone and the next byte is decoded by itself on the
    // following call.
    return Key(kKeyEsc, 1);
  }
  if (first == '\r' || first == '\n') return Key(kKeyEnter, 1);
  if (first == 0x7F || first == 0x08) return Key(kKeyBackspace, 1);
  if (first == 0) return Ignored(1);
  if (first < 0x80) return Key(first, 1);

  // UTF-8 for the characters code page 437 holds; other bytes as they are.
  const std::size_t length = Utf8Length(first);
  if (length == 0) return Key(first, 1);
  if (bytes.size() < length) {
    // A lead byte followed by a non-continuation byte can't become UTF-8, so it is delivered at
    // once instead of waiting for more.
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return Key(first, 1);
    }
    return more_may_follow ? kNeedMore : Key(first, 1);
  }
  // Keeps the payload bits of the lead byte. For C3 A9 the mask is 0x1F, leaving 3; adding the low
  // six bits 0x29 gives U+00E9.
  char32_t cp = first & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c & 0xC0) != 0x80) return Key(first, 1);
    cp = (cp << 6) | (c & 0x3F);
  }
  const int key = PcKeyFromCharacter(cp);
  // A character without a code page 437 equivalent is dropped whole, so its bytes don't turn up as
  // separate keys.
  return key != 0 ? Key(key, length) : Ignored(length);
}

int PcKeyFromCursesKey(int curses_key) {
  switch (curses_key) {
    case KEY_UP: return kKeyUp;
    case KEY_DOWN: return kKeyDown;
    case KEY_LEFT: return kKeyLeft;
    case KEY_RIGHT: return kKeyRight;
    case KEY_HOME: return kKeyHome;
    case KEY_END: return kKeyEnd;
    case KEY_PPAGE: return kKeyPgUp;
    case KEY_NPAGE: return kKeyPgDn;
    case KEY_IC: return kKeyIns;
    case KEY_DC: return kKeyDel;
    case KEY_BACKSPACE: return kKeyBackspace;
    case KEY_BTAB: return kKeyShiftTab;
    case KEY_ENTER: return kKeyEnter;
    default: break;
  }
  // Relies on the codes from kKeyF1 to kKeyF10 being consecutive, as the KEY_F values are.
  if (curses_key >= KEY_F(1) && curses_key <= KEY_F(10)) {
    return kKeyF1 + (curses_key - KEY_F(1));
  }
  return 0;
}

int PcKeyFromCharacter(char32_t ch) {
  if (ch == '\r' || ch == '\n') return kKeyEnter;
  if (ch == 0x7F || ch == 0x08) return kKeyBackspace;
  if (ch == 0) return 0;
  const auto code = dos::Cp437FromUnicode(ch);
  return code ? *code : 0;
}

}  // namespace ui
