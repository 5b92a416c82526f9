/*
 * Returns codes below 0x80 unchanged and searches table entries 0x80 to 0xFF in order for the
 * rest.
 */
#include "dos/cp437.h"

namespace dos {

std::optional<unsigned char> Cp437FromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  for (int code = 0x80; code < 0x100; ++code) {
    if (kCp437ToUnicode[code] == cp) return static_cast<unsigned char>(code);
  }
  return std::nullopt;
}

}  // namespace dos
