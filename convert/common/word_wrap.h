// Text for a window that breaks its lines where the right edge falls: a word
// that would cross the edge starts the next line instead, and the spaces at
// the break are left out. A word longer than a whole line is still broken at
// the edge. The column is kept between texts, so that a message printed in
// pieces wraps as one; "\n" and "\r" start a line anew.
#pragma once

#include <string>
#include <string_view>

namespace convert {

class WordWrap {
 public:
  explicit WordWrap(int width) : width_(static_cast<std::size_t>(width)) {}
  // `text` with a "\n" before each word that would cross the edge.
  std::string operator()(std::string_view text);

 private:
  std::size_t width_;
  std::size_t column_ = 0;  // characters on the current line
  bool wrapped_ = false;    // the current line was started by the edge or a break
};

}  // namespace convert
