// The data library's text helpers, as tables of text in -> text out.
#include <gtest/gtest.h>

#include <string>

#include "data/orvlib.h"

namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

// The helpers edit a char buffer in place, so each case is copied first and the untouched input
// can be shown on failure.
template <typename Helper>
void ExpectAll(const std::vector<TextCase>& cases, Helper helper) {
  for (const TextCase& c : cases) {
    std::string text = c.input;
    helper(text.data());
    // Read up to the first NUL, because a helper that shortens the text does not change the
    // std::string's size: "abc\n" still has size 4 after the newline is cut.
    EXPECT_EQ(std::string(text.c_str()), c.expected) << "input: \"" << c.input << '"';
  }
}

TEST(StripNewline, RemovesOneTrailingNewline) {
  ExpectAll({{"abc\n", "abc"},
             {"abc\n\n", "abc\n"},
             {"abc", "abc"},
             {"", ""},
             {"\n", ""},
             {"a\nb", "a\nb"}},
            strip_newline);
}

TEST(StripSpaces, RemovesLeadingAndTrailingSpacesOnly) {
  ExpectAll({{"   ab  ", "ab"},
             {"    ", ""},
             {" ", ""},
             {"", ""},
             {"a", "a"},
             {"a b", "a b"},
             {"\tab\t", "\tab\t"},
             {" \tx ", "\tx"}},
            strip_spaces);
}

// Only a space starts a new word. The letter after an apostrophe is lowered, so "o'NEIL" becomes
// "O'neil".
TEST(InitialCaps, CapitalisesEachWord) {
  ExpectAll({{"hELLO wORLD", "Hello World"},
             {"hello  world", "Hello  World"},
             {" leading", " Leading"},
             {"o'NEIL mcDONALD", "O'neil Mcdonald"},
             {"", ""},
             {"x", "X"}},
            [](char* text) { initial_caps(text); });
}

TEST(InitialCaps, ReturnsItsArgument) {
  char text[] = "abc def";
  // Both sides are char pointers, so this compares addresses and not text.
  EXPECT_EQ(initial_caps(text), text);
}

}  // namespace
