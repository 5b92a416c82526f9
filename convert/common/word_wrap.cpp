#include "common/word_wrap.h"

#include <algorithm>

namespace convert {

std::string WordWrap::operator()(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\n' || c == '\r') {
      out += c;
      column_ = 0;
      wrapped_ = false;
      ++at;
      continue;
    }
    if (c == ' ') {
      // Spaces that would begin a wrapped line are left out.
      if (!(wrapped_ && column_ == 0)) {
        out += c;
        column_ = (column_ + 1) % width_;  // at the edge the window goes on at the next line
        wrapped_ = column_ == 0;
      }
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \r\n", at), text.size());
    const std::size_t length = end - at;
    if (column_ > 0 && column_ + length > width_) {
      out += '\n';
      column_ = 0;
    }
    out.append(text.substr(at, length));
    column_ = (column_ + length) % width_;
    wrapped_ = column_ == 0;
    at = end;
  }
  return out;
}

}  // namespace convert
