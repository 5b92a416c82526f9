// The formatted print of the screen, the windows and the window object.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

namespace ui {

inline constexpr int kFormatBuffer_bytes = 1024;

// Formats into a 1024-byte heap buffer and hands each character to put, a
// line feed as carriage return plus line feed. Returns the number of
// characters formatted, or -1 when the buffer cannot be had. Text beyond the
// buffer is cut off.
template <typename Put>
int FormatAndPut(Put put, const char* format, va_list args) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFormatBuffer_bytes]);
  if (!buffer) return -1;
  const int count = std::vsnprintf(buffer.get(), kFormatBuffer_bytes, format, args);
  if (count < 0) return count;
  const int written = count < kFormatBuffer_bytes ? count : kFormatBuffer_bytes - 1;
  for (int i = 0; i < written; ++i) {
    const auto ch = static_cast<unsigned char>(buffer[i]);
    if (ch == '\n') put('\r');
    put(ch);
  }
  return count;
}

}  // namespace ui
