// The pieces of orvmsg that are pure functions: mboxrd quoting, RFC 2047
// words, addresses, dates, the text of a post and its limits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "mail_format.h"
#include "poster.h"

namespace {

// Every test runs in UTC unless it says otherwise, and reads UTF-8 input.
class Environment : public ::testing::Environment {
 public:
  // gtest runs this before the first test, so each one starts from the same zone and charset.
  // tzset makes the C library take up the new TZ, which localtime_r need not do by itself.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::setenv("ORVBBS_CHARSET", "utf-8", 1);
    ::tzset();
  }
};
// The variable is there so that registration happens during static initialization, before the
// tests run. gtest takes ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// AppendMboxrdBody adds to its output, so starting from an empty string leaves just the quoted
// body to compare.
std::string Mboxrd(const std::string& text) {
  std::string out;
  AppendMboxrdBody(text, out);
  return out;
}

// Expects only alphabet characters and padding: find gives npos for anything else, which would set
// every bit.
std::string Base64Decoded(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Old bits are never cleared; they shift out at the top, and the 0xFF mask hides what remains.
  // For "Q2", 16 and 54 make 1078 with count 12; shifting right by 4 gives 67, 'C', and leaves
  // four bits waiting.
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// A line gains one '>' when it is any number of '>' followed directly by "From ", space included.
// So "From:", "Fromage", " From" and "> From" stay as they are. A last line without its NUL still
// ends in a newline, while an empty text gives an empty body.
TEST(MboxrdBody, LinesInUtf8WithFromLinesQuotedAtAnyDepth) {
  const struct {
    // Inputs with NULs need an explicit length, because a string built from a bare literal stops
    // at the first NUL. The length counts the final NUL: "From here" is 9 bytes, so 10.
    std::string nul_lines, body;
  } cases[] = {
      {std::string("From here\0", 10), ">From here\n"},
      {std::string(">From here\0", 11), ">>From here\n"},
      {std::string(">>>From here\0", 13), ">>>>From here\n"},
      {std::string("From:\0", 6), "From:\n"},
      {std::string("Fromage\0", 8), "Fromage\n"},
      {std::string(" From here\0", 11), " From here\n"},
      {std::string("a\0From b\0c\0", 11), "a\n>From b\nc\n"},
      {std::string("> From quoted reply\0", 20), "> From quoted reply\n"},
      {"From ", ">From \n"},
      {std::string(">>>\0\0", 5), ">>>\n\n"},
      {"Caf\x82 \x1B[1m@USER@", "Caf\xC3\xA9 \x1B[1m@USER@\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Mboxrd(c.nul_lines), c.body) << c.nul_lines;
}

TEST(EncodedWords, AsciiStaysAndTheRestIsBase64InShortWords) {
  EXPECT_EQ(EncodedWords("Hello, world"), "Hello, world");
  EXPECT_EQ(EncodedWords("Café"), "=?utf-8?B?Q2Fmw6k=?=");
  // "=?" would read as an encoded word: it is encoded itself.
  EXPECT_EQ(EncodedWords("a =?b"), "=?utf-8?B?YSA9P2I=?=");
  // A 40-character CP437 subject of three-byte glyphs: several words, each
  // at most 75 characters, no character split, together the subject.
  const std::string subject = Utf8FromCp437(std::string(40, '\xB2'));
  const std::string encoded = EncodedWords(subject);
  std::string joined;
  std::size_t start = 0;
  // Words are separated by a newline and a space. With 12 characters of framing, 75 leaves room
  // for 60 of Base64, which is 45 bytes or 15 glyphs, so the 120-byte subject needs at least three
  // words.
  while (start < encoded.size()) {
    std::size_t end = encoded.find("\n ", start);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(start, end - start);
    EXPECT_LE(word.size(), 75u) << word;
    // This must be ASSERT, since the substr below relies on the 10-character prefix and
    // 2-character suffix being present.
    ASSERT_TRUE(word.starts_with("=?utf-8?B?") && word.ends_with("?=")) << word;
    const std::string bytes = Base64Decoded(word.substr(10, word.size() - 12));
    // Every glyph of this subject is three bytes, so a remainder would mean that a word ends
    // inside a character.
    EXPECT_EQ(bytes.size() % 3, 0u) << "a character split between words";
    joined += bytes;
    // Skips the separator. After the last word, end is the size, so start passes it and the loop
    // stops.
    start = end + 2;
  }
  EXPECT_EQ(joined, subject);
}

// In the display name, quotes and backslashes are escaped, and a non-ASCII name becomes an encoded
// word instead. In the local part, a run of punctuation and spaces becomes one dot, with none at
// the end, so "D. P" gives "D.P". Non-ASCII letters vanish without a dot, and "unknown" stands in
// when nothing is left.
TEST(MailAddress, QuotedNameAndInventedLocalPartUnderInvalid) {
  EXPECT_EQ(MailAddress("Joe Sysop", "general.orvbbs.invalid"),
            "\"Joe Sysop\" <Joe.Sysop@general.orvbbs.invalid>");
  EXPECT_EQ(MailAddress("Terry D. Phillips", "x.invalid"),
            "\"Terry D. Phillips\" <Terry.D.Phillips@x.invalid>");
  EXPECT_EQ(MailAddress("Joe \"Bo\" S\\", "x.invalid"),
            "\"Joe \\\"Bo\\\" S\\\\\" <Joe.Bo.S@x.invalid>");
  EXPECT_EQ(MailAddress("J\x81rgen", "x.invalid"), "=?utf-8?B?SsO8cmdlbg==?= <Jrgen@x.invalid>");
  EXPECT_EQ(MailAddress("\x81\x81", "x.invalid"), "=?utf-8?B?w7zDvA==?= <unknown@x.invalid>");
}

// A run of other characters gives one hyphen, with none at either end. The second argument is the
// result when no usable character remains.
TEST(Slug, LowerCaseWordsJoinedByHyphens) {
  EXPECT_EQ(Slug("General Discussion", "c"), "general-discussion");
  EXPECT_EQ(Slug("100% Pure Programming: C, Pascal & ASM", "c"),
            "100-pure-programming-c-pascal-asm");
  EXPECT_EQ(Slug("  Sysop's Corner!  ", "c"), "sysop-s-corner");
  EXPECT_EQ(Slug("\x81\x82", "conference-7"), "conference-7");
}

// timegm ignores TZ, so expected values hold even while a test switches zones. tm counts years
// from 1900 and months from 0: January 1987 is 87 and 0.
std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return ::timegm(&tm);
}

// Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s, with 79 and 80 testing the
// boundary. An impossible day such as 02/30 is refused, not rolled into March, and single digits
// are refused too. An unreadable time after a good date counts as midnight.
TEST(MessageTime, TwoDigitYearsAndOptionalTime) {
  const struct {
    const char* date;
    std::optional<std::time_t> when;
  } cases[] = {
      {"01/19/87", Utc(1987, 1, 19)},
      {"12/31/79", Utc(2079, 12, 31)},
      {"01/01/80", Utc(1980, 1, 1)},
      {"01/01/00", Utc(2000, 1, 1)},
      {"06/15/24 13:45", Utc(2024, 6, 15, 13, 45)},
      {"06/15/24 13:45:30", Utc(2024, 6, 15, 13, 45) + 30},
      {"06/15/24 junk", Utc(2024, 6, 15)},
      {"02/30/99", std::nullopt},
      {"13/01/99", std::nullopt},
      {"00/10/99", std::nullopt},
      {"1/2/99", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageTime(c.date), c.when) << c.date;
}

TEST(MailDates, Rfc5322FromLineAndIso8601InTheLocalZone) {
  EXPECT_EQ(Rfc5322Date(Utc(1987, 1, 19, 9, 5)), "Mon, 19 Jan 1987 09:05:00 +0000");
  EXPECT_EQ(FromLineDate(Utc(1987, 1, 9, 9, 5)), "Fri Jan  9 09:05:00 1987");
  EXPECT_EQ(Iso8601(Utc(1987, 1, 19, 9, 5)), "1987-01-19T09:05:00+00:00");
  ::setenv("TZ", "CET-1", 1);
  ::tzset();
  // POSIX zone strings give the offset west of UTC, so "CET-1" is one hour east and 09:05 UTC
  // prints as 10:05. MessageTime reads local time and must return to 09:05. TZ is restored
  // afterwards because the tests share one process.
  EXPECT_EQ(Rfc5322Date(Utc(1987, 1, 19, 9, 5)), "Mon, 19 Jan 1987 10:05:00 +0100");
  EXPECT_EQ(Iso8601(Utc(1987, 1, 19, 9, 5)), "1987-01-19T10:05:00+01:00");
  EXPECT_EQ(MessageTime("01/19/87 10:05"), Utc(1987, 1, 19, 9, 5));
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// An empty return value means success. CR LF counts as one line end, a last line without a newline
// still gets its NUL, and escape sequences and @ codes pass through untouched.
TEST(MessageTextFromInput, LinesEndedByNulInCodePage437) {
  const struct {
    std::string input, text;
  } cases[] = {
      {"", ""},
      {"a\n", std::string("a\0", 2)},
      {"a\r\nb", std::string("a\0b\0", 4)},
      {"\n\n", std::string("\0\0", 2)},
      {"Caf\xC3\xA9 \x1B[1m@USER@\n", std::string("Caf\x82 \x1B[1m@USER@\0", 16)},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(MessageTextFromInput(c.input, text), "") << c.input;
    EXPECT_EQ(text, c.text) << c.input;
  }
}

// Lines are counted from 1. The character is named by its code point when the UTF-8 is valid, and
// by its raw byte when it is not.
TEST(MessageTextFromInput, RefusesWhatCodePage437CannotHoldNamingTheLine) {
  std::string text;
  EXPECT_EQ(MessageTextFromInput("ok\n5 \xE2\x82\xAC\n", text),
            "line 2: '\xE2\x82\xAC' (U+20AC) is not in code page 437");
  EXPECT_EQ(MessageTextFromInput("\xFF\n", text), "line 1: a byte 0xFF that is not UTF-8");
  EXPECT_EQ(MessageTextFromInput(std::string("a\0b\n", 4), text), "line 1 holds a NUL byte");
}

TEST(RequestProblem, NamesTheLimitOfEachField) {
  // Sender, subject and text sit exactly at their limits, so the cases below fail by one
  // character. The text is longer than the 39998 bytes allowed in storage, but its single repeated
  // byte compresses well.
  PostRequest fine;
  fine.conference = 1;
  fine.from = std::string(30, 'f');
  fine.to = "All";
  fine.subject = std::string(40, 's');
  fine.text = std::string(40000, 'x');
  EXPECT_EQ(RequestProblem(fine), "");
  const struct {
    // Lambdas without captures convert to plain function pointers. Each one spoils a fresh copy of
    // the good request, so only one field is wrong at a time.
    void (*spoil)(PostRequest&);
    const char* expected;
  } cases[] = {
      {[](PostRequest& r) { r.from = std::string(31, 'f'); },
       "--from is 31 characters long; the name field holds at most 30"},
      {[](PostRequest& r) { r.to = std::string(31, 't'); },
       "--to is 31 characters long; the name field holds at most 30"},
      {[](PostRequest& r) { r.from.clear(); }, "--from must not be empty"},
      {[](PostRequest& r) { r.subject = std::string(41, 's'); },
       "--subject is 41 characters long; the subject field holds at most 40"},
      {[](PostRequest& r) { r.text = std::string(40001, 'x'); },
       "the text is 40001 bytes long (a NUL ending each line); the BBS holds at most 40000 bytes "
       "of a message's text"},
  };
  for (const auto& c : cases) {
    PostRequest request = fine;
    c.spoil(request);
    EXPECT_EQ(RequestProblem(request), c.expected);
  }
}

TEST(RequestProblem, AnIncompressibleTextBeyondTheStoredLimitIsRefused) {
  PostRequest request;
  request.from = "a";
  request.to = "b";
  // A fixed seed makes the noise the same on every run. The top byte is used because the low bits
  // of such a generator repeat quickly. At 39999 bytes the text passes the 40000 limit, so only
  // the stored size can refuse it.
  std::uint32_t state = 12345;
  for (int i = 0; i < 39999; ++i) {
    state = state * 1103515245 + 12345;
    request.text += static_cast<char>(state >> 24);
  }
  EXPECT_EQ(RequestProblem(request),
            "the text takes more than 39998 bytes stored, even compressed; the BBS cannot hold it");
}

}  // namespace
