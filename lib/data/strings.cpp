// Text helpers of the data library, over NUL-terminated texts in place.
#include <cctype>
#include <cstring>

#include "data/orvlib.h"

// Removes one final newline at most, so "a\n\n" keeps its first. The length test keeps an empty
// text from being indexed before its start.
void strip_newline(char* text) {
  const std::size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
}

void strip_spaces(char* text) {
  std::size_t leading = 0;
  while (text[leading] == ' ') ++leading;
  std::size_t length = std::strlen(text + leading);
  // The ranges overlap, hence memmove; the extra byte carries the terminator along.
  std::memmove(text, text + leading, length + 1);
  while (length > 1 && text[length - 1] == ' ') text[--length] = '\0';
}

// Only a space starts a new word, so "o'NEIL smith" becomes "O'neil Smith".
char* initial_caps(char* text) {
  bool word_start = true;
  for (char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == ' ') {
      word_start = true;
      continue;
    }
    *c = static_cast<char>(word_start ? std::toupper(byte) : std::tolower(byte));
    word_start = false;
  }
  return text;
}
