// Fixed-width text fields: NUL-terminated 8-bit strings in fixed arrays, where
// a field of w bytes holds at most w - 1 characters. Reading stops at the NUL
// or at the end of the field, so a field without a NUL is still safe to read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// The text held in a field: up to its first NUL, or the whole field.
template <std::size_t N>
std::string_view TextOf(const char (&field)[N]) {
  const void* nul = std::memchr(field, 0, N);
  return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : N};
}

// Stores text into a field: at most N - 1 characters, then NUL; the rest of the
// field is left as it was (the system never reads past the NUL).
template <std::size_t N>
void SetText(char (&field)[N], std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// As SetText, but the bytes after the NUL become zero as well, for records the
// programs build from nothing.
template <std::size_t N>
void SetTextZeroFilled(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  SetText(field, text);
}
