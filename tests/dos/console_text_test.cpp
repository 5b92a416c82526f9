// Console text: counters that overwrite themselves become the final line a
// terminal would show; to a terminal the text passes as it is.
#include "dos/console_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes pieces of text through a console object into a temporary stream and reads back what
// arrived. A table gives the expected text for line mode, and each case runs again with that mode
// off, where the pieces must arrive joined and unchanged.
std::string Written(bool lines, const std::vector<std::string>& pieces) {
  std::FILE* stream = std::tmpfile();
  {
    // The console must be gone before the stream is read: only its destructor can know that "last"
    // had no line end to follow.
    dos::ConsoleText console(stream, lines);
    for (const std::string& piece : pieces) console.Write(piece);
  }
  std::rewind(stream);
  std::string text;
  // An int keeps EOF apart from a byte of value 255.
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text += static_cast<char>(c);
  std::fclose(stream);
  return text;
}

TEST(ConsoleText, CountersBecomeTheLineATerminalWouldShow) {
  struct Case {
    std::vector<std::string> pieces;
    std::string lines;
  };
  // "Done" covers the first four characters of "Converting 10 of 10." and leaves "erting 10 of
  // 10." standing behind it.
  const Case cases[] = {
      {{"Files Found: 0\r", "Files Found: 1\r", "Files Found: 2\r", "\n"}, "Files Found: 2\n"},
      {{"Processing file area: One\n", "Files Found: 0\r\n"},
       "Processing file area: One\nFiles Found: 0\n"},
      {{"Converting 10 of 10.\r", "Done\r", "\n"}, "Doneerting 10 of 10.\n"},
      {{"no line end at the finish\r", "last"}, "lastine end at the finish\n"},
      {{"a\nb\n\n"}, "a\nb\n\n"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(true, c.pieces), c.lines);
    std::string as_is;
    for (const std::string& piece : c.pieces) as_is += piece;
    EXPECT_EQ(Written(false, c.pieces), as_is);
  }
}

}  // namespace
