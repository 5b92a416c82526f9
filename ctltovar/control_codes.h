// The single-byte control codes of old display files and the @-variables the
// BBS uses for the same purposes today.
#pragma once

// The @-variable written in place of byte `c`, or nullptr when the byte is
// copied unchanged.
constexpr const char* VariableFor(unsigned char c) {
  switch (c) {
    case 0x02: return "@MOREOFF@";   // Ctrl-B
    case 0x03: return "@BREAKOFF@";  // Ctrl-C
    case 0x04: return "@FIRST@";     // Ctrl-D
    case 0x05: return "@MOREON@";    // Ctrl-E
    case 0x06: return "@CITY@";      // Ctrl-F
    case 0x0E: return "@BREAKON@";   // Ctrl-N
    case 0x0F: return "@ORIGINAL@";  // Ctrl-O
    case 0x10: return "@MORE@";      // Ctrl-P
    default: return nullptr;
  }
}
