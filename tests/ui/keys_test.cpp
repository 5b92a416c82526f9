// Key decoding: terminal byte sequences and ncurses keys to PC key codes.
#include <gtest/gtest.h>

#include <curses.h>

#include <string>

#include "ui/keys.h"
#include "ui/ui.h"

namespace {

using ui::DecodedKey;
using ui::DecodeXtermKey;

// length_bytes is how much of the input the key uses up, which can be less than bytes: two Esc in
// a row decode as one Esc of length 1.
struct SequenceCase {
  std::string bytes;
  int key;
  std::size_t length_bytes;
};

TEST(KeyDecodingTest, XtermSequencesToPcKeyCodes) {
  // Keys without a character are 256 plus the PC scan code: F2 is 256 + 60 = 316, Alt+A is 256 +
  // 30 = 286. UTF-8 characters become code page 437 codes, so é is 0x82, and a lone byte 0x82
  // stands for itself. The split literals are needed because a hex escape would take in a
  // following a or 1 as another digit.
  const SequenceCase cases[] = {
      {"\r", kKeyEnter, 1},          {"\n", kKeyEnter, 1},
      {"\x1b", kKeyEsc, 1},          {"\x1b\x1b", kKeyEsc, 1},
      {"\x1b[21~", kKeyF10, 5},      {"\x1b[Z", kKeyShiftTab, 3},
      {"\x1b[D", kKeyLeft, 3},       {"\x1b[C", kKeyRight, 3},
      {"\x1b[A", kKeyUp, 3},         {"\x1b[B", kKeyDown, 3},
      {"\x1bOD", kKeyLeft, 3},       {"\x1bOC", kKeyRight, 3},
      {"\x1b[H", kKeyHome, 3},       {"\x1b[1~", kKeyHome, 4},
      {"\x1bOH", kKeyHome, 3},       {"\x1b[F", kKeyEnd, 3},
      {"\x1b[4~", kKeyEnd, 4},       {"\x1b[5~", kKeyPgUp, 4},
      {"\x1b[6~", kKeyPgDn, 4},      {"\x1b[2~", kKeyIns, 4},
      {"\x1b[3~", kKeyDel, 4},       {"\x1bOP", kKeyF1, 3},
      {"\x1bOQ", 316, 3},            {"\x1bOS", 318, 3},
      {"\x1b[11~", kKeyF1, 5},       {"\x1b[15~", 319, 5},
      {"\x1b[17~", 320, 5},          {"\x1b[20~", 323, 5},
      {"\x1b[[A", kKeyF1, 4},        {"\x1b[[E", 319, 4},
      {"\x1b[1;5C", kKeyRight, 6},   {"\x7f", kKeyBackspace, 1},
      {"\x08", kKeyBackspace, 1},    {"\t", kKeyTab, 1},
      {"a", 'a', 1},                 {"Z", 'Z', 1},
      {"\x1bx", UIAltKey('x'), 2},   {"\x1bX", 301, 2},
      {"\x1b" "a", 286, 2},          {"\x1b" "1", kKeyEsc, 1},
      {"\xc3\xa9", 0x82, 2},         {"\xe2\x95\x94", 0xC9, 3},
      {"\x82", 0x82, 1},             {"\x01", 1, 1},
  };
  for (const SequenceCase& c : cases) {
    for (const bool more_may_follow : {true, false}) {
      // The extra bytes check that decoding stops at the end of the sequence and leaves what
      // follows alone.
      const std::string input = c.bytes + (more_may_follow ? "\r1" : "");
      const DecodedKey decoded = DecodeXtermKey(input, more_may_follow);
      EXPECT_EQ(decoded.status, DecodedKey::Status::kKey) << c.bytes;
      EXPECT_EQ(decoded.key, c.key) << c.bytes;
      EXPECT_EQ(decoded.length_bytes, c.length_bytes) << c.bytes;
    }
  }
}

TEST(KeyDecodingTest, ALoneEscIsDecidedByWhatFollows) {
  // Each is the start of a longer sequence, the last being two bytes of a three-byte UTF-8
  // character.
  for (const std::string prefix : {"\x1b", "\x1b[", "\x1b[2", "\x1b[21", "\x1bO", "\xe2\x95"}) {
    EXPECT_EQ(DecodeXtermKey(prefix, true).status, DecodedKey::Status::kNeedMore) << prefix;
  }
  // When nothing more can come, the same kind of prefix gives Esc and uses one byte, leaving the
  // [2 to be decoded next.
  const DecodedKey at_end = DecodeXtermKey("\x1b[2", false);
  EXPECT_EQ(at_end.status, DecodedKey::Status::kKey);
  EXPECT_EQ(at_end.key, kKeyEsc);
  EXPECT_EQ(at_end.length_bytes, 1u);
}

// The full length matters: a shorter one would let the rest of the sequence come through as typed
// characters.
TEST(KeyDecodingTest, SequencesWithoutAPcKeyAreSkippedWhole) {
  for (const std::string bytes : {"\x1b[99~", "\x1b[<0;3;4M", "\x1bOx", "\x1b[M", "\xe2\x82\xac"}) {
    const DecodedKey decoded = DecodeXtermKey(bytes, true);
    EXPECT_EQ(decoded.status, DecodedKey::Status::kIgnored) << bytes;
    EXPECT_EQ(decoded.length_bytes, bytes.size()) << bytes;
  }
  // Built by count, because a string made from a literal "\0" would be empty.
  EXPECT_EQ(DecodeXtermKey(std::string(1, '\0'), false).status, DecodedKey::Status::kIgnored);
}

// A result of 0 means that there is no PC key, as for F11 and mouse events.
TEST(KeyDecodingTest, CursesKeysToPcKeyCodes) {
  const std::pair<int, int> cases[] = {
      {KEY_UP, kKeyUp},         {KEY_DOWN, kKeyDown},    {KEY_LEFT, kKeyLeft},
      {KEY_RIGHT, kKeyRight},   {KEY_HOME, kKeyHome},    {KEY_END, kKeyEnd},
      {KEY_PPAGE, kKeyPgUp},    {KEY_NPAGE, kKeyPgDn},   {KEY_IC, kKeyIns},
      {KEY_DC, kKeyDel},        {KEY_BACKSPACE, 8},      {KEY_BTAB, kKeyShiftTab},
      {KEY_ENTER, kKeyEnter},   {KEY_F(1), kKeyF1},      {KEY_F(10), kKeyF10},
      {KEY_F(5), 319},          {KEY_F(11), 0},          {KEY_MOUSE, 0},
  };
  for (const auto& [curses_key, pc_key] : cases) {
    EXPECT_EQ(ui::PcKeyFromCursesKey(curses_key), pc_key) << curses_key;
  }
  EXPECT_EQ(ui::PcKeyFromCharacter(U'\r'), kKeyEnter);
  EXPECT_EQ(ui::PcKeyFromCharacter(0x7F), kKeyBackspace);
  EXPECT_EQ(ui::PcKeyFromCharacter(U'ü'), 0x81);
  // Code page 437 has ü at 0x81 but no euro sign.
  EXPECT_EQ(ui::PcKeyFromCharacter(U'€'), 0);
}

TEST(KeyDecodingTest, AltLetters) {
  EXPECT_EQ(UIAltKey('q'), 256 + 0x10);
  EXPECT_EQ(UIAltKey('M'), 256 + 0x32);
  // Only letters have Alt codes here, which agrees with Esc followed by 1 decoding as a plain Esc
  // above.
  EXPECT_EQ(UIAltKey('1'), 0);
}

}  // namespace
