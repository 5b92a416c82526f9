// The pieces of the converters that work on one record, text or line.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/files.h"
#include "common/progress.h"
#include "common/word_wrap.h"
#include "dcl/dcl.h"
#include "file_list.h"
#include "lzss/lzss.h"
#include "menu.h"
#include "message21.h"
#include "message33.h"
#include "records/text.h"
#include "supplemental_image.h"

using namespace std::string_literals;

namespace {

// ---- file list reflow -------------------------------------------------------------

std::string Reflow(const std::vector<std::string>& lines) {
  // The reflow writes into out, which must exist before it and is complete only after Finish.
  std::string out;
  up33to40::FileListReflow reflow(out);
  for (const std::string& line : lines) reflow.AddLine(line + "\n");
  reflow.Finish();
  return out;
}

// A 3.3 entry line: name in columns 1-12, size 15-22, date 25-32, text from 35.
std::string Old(const char* name, const char* size, const char* date, const std::string& text) {
  // The fields and gaps make 12 + 2 + 8 + 2 + 8 + 2 = 34 characters, so the text starts at column
  // 35. The text is appended outside snprintf, so its length is not bound by the buffer.
  char columns[64];
  std::snprintf(columns, sizeof columns, "%-12s  %8s  %-8s  ", name, size, date);
  return columns + text;
}

// The 34 columns of a 4.0 entry line.
std::string New(const char* name, const char* size, const char* date) {
  // 14 + 8 + 2 + 8 + 2 is again 34, but here the size is followed by a right-aligned date.
  char columns[64];
  std::snprintf(columns, sizeof columns, "%-14s%8s  %8s  ", name, size, date);
  return columns;
}

// Continuation lines of a description start under its first character, after the 34 columns of an
// entry.
const std::string kPad(34, ' ');

struct ReflowCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Without line ends; Reflow adds them.
  std::vector<std::string> old_lines;
  std::string expected;
};

class FileListReflowTest : public testing::TestWithParam<ReflowCase> {};

TEST_P(FileListReflowTest, RewritesInTheNewLayout) {
  EXPECT_EQ(Reflow(GetParam().old_lines), GetParam().expected);
}

// Descriptions are cut to 40 characters. "The quick brown fox jumped over the " is 36 long and
// "lazydogs" would reach 44, so the break falls after the space at 36, which stays. With 40 digits
// the space is the 41st character and disappears, and 45 letters without a space split into 40 and
// 5. In "   odd first line" the first 12 columns become the name, the l falls into the gap at
// column 14 and is lost, and "ine" lands in the size column.
INSTANTIATE_TEST_SUITE_P(
    Lines, FileListReflowTest,
    testing::Values(
        ReflowCase{"ShortDescription",
                   {Old("FOO.ZIP", "12345", "01-02-93", "A short one")},
                   New("FOO.ZIP", "12345", "01-02-93") + "A short one\n"},
        ReflowCase{"SizeLosesItsSpaces",
                   {"A.ZIP         " "12        " "01-02-93  x"},
                   New("A.ZIP", "12", "01-02-93") + "x\n"},
        ReflowCase{"BreakAfterTheLastSpaceOf40",
                   {Old("L.ZIP", "100", "01-02-93", "The quick brown fox jumped over the lazydogs and")},
                   New("L.ZIP", "100", "01-02-93") + "The quick brown fox jumped over the \n" + kPad +
                       "lazydogs and\n"},
        ReflowCase{"FortyFirstCharacterSpaceIsDropped",
                   {Old("X.ZIP", "1", "01-02-93", "0123456789012345678901234567890123456789 next")},
                   New("X.ZIP", "1", "01-02-93") + "0123456789012345678901234567890123456789\n" + kPad +
                       "next\n"},
        ReflowCase{"FortyCharactersWithoutASpace",
                   {Old("X.ZIP", "1", "01-02-93", std::string(45, 'w'))},
                   New("X.ZIP", "1", "01-02-93") + std::string(40, 'w') + "\n" + kPad + "wwwww\n"},
        ReflowCase{"ContinuationLinesJoinAnEmptyOneAsASpace",
                   {Old("B.ZIP", "7", "01-02-93", "first part"), "   second part", "", "  third"},
                   New("B.ZIP", "7", "01-02-93") + "first part second part  third\n"},
        ReflowCase{"OwnLinesInAnyLetterCase",
                   {Old("C.ZIP", "7", "01-02-93", "text"), "      UPLOADED BY: Joe  ",
                    "  uploaded by: Ann", " [file date: 01-01-90]", "  # down: 5"},
                   New("C.ZIP", "7", "01-02-93") + "text\n" + kPad + "UPLOADED BY: Joe\n" + kPad +
                       "uploaded by: Ann\n" + kPad + "[file date: 01-01-90]\n" + kPad +
                       "# down: 5\n"},
        ReflowCase{"EntriesWithoutDescription",
                   {Old("D.ZIP", "7", "01-02-93", ""), Old("E.ZIP", "8", "01-02-93", "").substr(0, 32),
                    Old("F.ZIP", "9", "01-02-93", "f")},
                   New("D.ZIP", "7", "01-02-93") + "\n" + New("E.ZIP", "8", "01-02-93") + "\n" +
                       New("F.ZIP", "9", "01-02-93") + "f\n"},
        ReflowCase{"UploadedByAfterAnEntryWithoutDescription",
                   {Old("F.ZIP", "7", "01-02-93", ""), " Uploaded By: Sam"},
                   New("F.ZIP", "7", "01-02-93") + "\n" + kPad + "Uploaded By: Sam\n"},
        ReflowCase{"FirstLineIsAlwaysAnEntry",
                   {"   odd first line"},
                   New("   odd first", "ine", "") + "\n"}),
    [](const testing::TestParamInfo<ReflowCase>& info) { return std::string(info.param.name); });

TEST(FileListReflow, PiecesOfALongLineAreLinesOfTheirOwn) {
  std::string out;
  up33to40::FileListReflow reflow(out);
  // The 34 columns and 221 letters make 255 characters, so TAIL.ZIP begins the second piece when
  // kListLineChars is 255.
  const std::string line = Old("G.ZIP", "1", "01-02-93", std::string(221, 'x') + "TAIL.ZIP");
  // The first piece is passed without a line end, as a reader with a limited line buffer would
  // deliver it.
  reflow.AddLine(line.substr(0, up33to40::kListLineChars));
  reflow.AddLine(line.substr(up33to40::kListLineChars) + "\n");
  reflow.Finish();
  // The name must start an output line, which shows that the second piece was taken as an entry
  // and not joined to the description.
  EXPECT_NE(out.find("\nTAIL.ZIP"), std::string::npos) << out;
}

std::vector<char> Implode(const std::string& text) {
  dcl::ImplodeWork work;
  std::vector<char> stream;
  // An EXPECT, because ASSERT cannot be used in a function that returns a value; a failure is
  // recorded and the stream returned all the same.
  EXPECT_EQ(up21to30::ImplodeText(text, work, stream), up21to30::Implode::kDone);
  return stream;
}

std::string LzssDecode(const std::vector<char>& coded) {
  lzss::DecodeWork work;
  const lzss::Decoded text = lzss::Decode(coded, 65535, work);
  EXPECT_EQ(text.status, lzss::Status::kOk);
  // Copied while work still exists, so the result does not depend on the decoder's buffers.
  return std::string(text.bytes.begin(), text.bytes.end());
}

struct TextCase {
  const char* name;
  std::string text;
  std::int16_t method;
};

TEST(RecompressText, KeepsPlainUnlessLzssIsShorter) {
  // A tie goes to plain: LZSS is chosen only when it is strictly shorter, as with the 300 equal
  // letters. The s suffix in the second case keeps the NUL as part of the text.
  for (const TextCase& c : {TextCase{"equal lengths (aaaaa codes to 5 bytes)", "aaaaa", kTextPlain},
                            TextCase{"longer when coded", "Hi\0"s, kTextPlain},
                            TextCase{"shorter when coded", std::string(300, 'z') + '\0', kTextLzss}}) {
    // A new record and work area for each case, so nothing carries over from the one before.
    up33to40::TextRecord record;
    up33to40::RecompressWork work;
    // ASSERT, since the method and data checked below mean nothing unless the call succeeded.
    ASSERT_EQ(up33to40::RecompressText(Implode(c.text), work, record), up33to40::Recompress::kDone)
        << c.name;
    EXPECT_EQ(record.method, c.method) << c.name;
    const std::string stored(record.data.begin(), record.data.end());
    // Whichever form was stored, it must lead back to the original text, so a wrong method with
    // plausible data is noticed as well.
    EXPECT_EQ(record.method == kTextLzss ? LzssDecode(record.data) : stored, c.text) << c.name;
  }
}

TEST(RecompressText, RefusesWhatDoesNotDecode) {
  up33to40::TextRecord record;
  up33to40::RecompressWork work;
  // The first stream opens with the bytes 1 and 4, the same pair that ImplodeText puts in front of
  // a good stream; the second has 7 in the first place. Both must be reported as corrupt, not as
  // too long.
  for (const std::vector<char>& stream : {std::vector<char>{'\x01', '\x04', '\x50'},
                                          std::vector<char>{'\x07', '\x04'}}) {
    EXPECT_EQ(up33to40::RecompressText(stream, work, record), up33to40::Recompress::kCorrupt);
  }
}

TEST(RecompressText, RefusesATextThatFitsNeitherForm) {
  // 45000 random bytes: plain and LZSS both beyond the 39998 bytes of a record.
  std::vector<char> text(45000);
  // A fixed seed makes the bytes the same in every run. The unsigned arithmetic wraps by
  // definition, so the sequence does not depend on the platform.
  std::uint32_t seed = 12345;
  for (char& c : text) {
    seed = seed * 1103515245 + 12345;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    c = static_cast<char>(seed >> 24);
  }
  dcl::ImplodeWork implode_work;
  // Coded with dcl::Implode directly: the Implode helper expects ImplodeText to succeed, and that
  // refuses even 40000 random bytes in the test below.
  const std::span<const char> stream =
      dcl::Implode(text, dcl::LiteralMode::kBinary, dcl::Dictionary::k4096, implode_work);
  up33to40::TextRecord record;
  up33to40::RecompressWork work;
  // The stream itself is sound, so the outcome has to be kTooLong and not kCorrupt.
  EXPECT_EQ(up33to40::RecompressText(stream, work, record), up33to40::Recompress::kTooLong);
}

TEST(ImplodeText, RefusesAStreamBeyondTheLengthWord) {
  std::vector<char> text(40000);
  std::uint32_t seed = 99;
  // Random bytes do not compress, so the coded stream stays about as long as the text. Repeating
  // letters would shrink to a few bytes and miss the limit.
  for (char& c : text) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 24);
  }
  dcl::ImplodeWork work;
  std::vector<char> stream;
  EXPECT_EQ(up21to30::ImplodeText(text, work, stream), up21to30::Implode::kTooLong);
}

// ---- 2.1 texts ------------------------------------------------------------------------

class OldTextTest : public testing::Test {
 protected:
  // Writes the bytes to a file and reads one text from the offset. The outcome is checked in here,
  // so tests of a refusal need only the call and can ignore the returned text.
  std::vector<char> Read(const std::string& file_bytes, std::int64_t offset,
                         up21to30::TextRead expected) {
    // One file per test process: the tests of this suite run in parallel.
    const std::string path = testing::TempDir() + "/old_text_" + std::to_string(getpid()) + ".txt";
    // The stream is a temporary that ends with this statement, so the bytes are flushed and the
    // file closed before it is opened for reading. Each call overwrites the file of the one
    // before.
    std::ofstream(path, std::ios::binary) << file_bytes;
    convert::InputFile file;
    EXPECT_TRUE(file.Open(path));
    std::vector<char> text;
    EXPECT_EQ(up21to30::ReadOldText(file, offset, text), expected);
    return text;
  }
};

TEST_F(OldTextTest, ASingleEmptyLineIsOneNul) {
  // Two NULs come back as one: the first line is kept although it is empty, and the closing one is
  // not part of the text.
  EXPECT_EQ(Read("\0\0"s, 0, up21to30::TextRead::kWhole), std::vector<char>{'\0'});
}

TEST_F(OldTextTest, LinesUpToTheClosingEmptyLine) {
  // Offset 2 skips "xx". The reading stops at the empty line after "there", which is dropped, and
  // "Next" belongs to another text.
  const std::vector<char> text = Read("xxHi\0there\0\0Next\0\0"s, 2, up21to30::TextRead::kWhole);
  EXPECT_EQ(std::string(text.begin(), text.end()), "Hi\0there\0"s);
}

TEST_F(OldTextTest, ATextCutShortByTheEndOfTheFileIsKept) {
  // The end of the file closes the text too: the outcome is still kWhole, and no NUL is added
  // after "the".
  const std::vector<char> text = Read("Hi\0the"s, 0, up21to30::TextRead::kWhole);
  EXPECT_EQ(std::string(text.begin(), text.end()), "Hi\0the"s);
}

TEST_F(OldTextTest, AnOffsetOutsideTheFileIsUnreadable) {
  // The file has 4 bytes, so 3 is the last valid offset and 4 the first one outside.
  Read("Hi\0\0"s, 4, up21to30::TextRead::kUnreadable);
  Read("Hi\0\0"s, -1, up21to30::TextRead::kUnreadable);
}

TEST_F(OldTextTest, ATextBeyondTheCodecsReachIsTooLong) {
  // There is no NUL in the 70000 characters, so the length alone has to stop the reading.
  Read(std::string(70000, 'a'), 0, up21to30::TextRead::kTooLong);
}

TEST(ImplodeText, AsciiLiteralsAnd1024ByteDictionaryDecodeBack) {
  // The NUL after each line is part of the text and must survive the round trip.
  const std::string text = "Hello 100% sure\0second line\0"s;
  const std::vector<char> stream = Implode(text);
  // ASSERT guards the two indexed reads that follow.
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream[0], 1);  // ASCII literals
  EXPECT_EQ(stream[1], 4);  // 1024-byte dictionary
  dcl::ExplodeWork work;
  const dcl::Exploded back = dcl::Explode(stream, 1000, work);
  EXPECT_EQ(back.status, dcl::Status::kOk);
  EXPECT_EQ(std::string(back.bytes.begin(), back.bytes.end()), text);
}

// ---- conference records -------------------------------------------------------------

TEST(WidenConference, Release21To30InsertsFido) {
  // The braces set every field to zero, so fields not assigned below have a known value.
  omessconf old{};
  old.sec = 10; old.netmail = 1; old.del = 2; old.backup = 3; old.days = 30; old.priv = 4;
  SetText(old.desc, "100% chat");
  SetText(old.network, "FidoNet");
  old.highest = 77;
  const messconf30 widened = up21to30::WidenConference(old);
  // The unary plus yields a promoted copy: small integer fields are then printed as numbers and
  // not as characters, and no reference to the field itself is taken.
  EXPECT_EQ(+widened.sec, 10); EXPECT_EQ(+widened.days, 30); EXPECT_EQ(+widened.priv, 4);
  // The old record has no such field, so the new one must start at 0.
  EXPECT_EQ(+widened.fido, 0);
  // The percent sign would be damaged if the description were ever used as a format string.
  EXPECT_EQ(TextOf(widened.desc), "100% chat");
  EXPECT_EQ(TextOf(widened.network), "FidoNet");
  EXPECT_EQ(+widened.highest, 77);
}

TEST(WidenConference, Release33To40SetsPostsecAndClearsTheNewFlags) {
  messconf30 old{};
  old.sec = 20; old.fido = 1; old.highest = 5;
  SetText(old.desc, "Desc");
  const messconf widened = up33to40::WidenConference(old);
  // The old record has one security level; reading and posting both start from it, so 20 appears
  // twice.
  EXPECT_EQ(+widened.sec, 20); EXPECT_EQ(+widened.postsec, 20); EXPECT_EQ(+widened.fido, 1);
  EXPECT_EQ(+widened.alias, 0); EXPECT_EQ(+widened.privmess, 0);
  EXPECT_EQ(TextOf(widened.desc), "Desc");
  EXPECT_EQ(+widened.highest, 5);
  // The reserved bytes must be zero. ASSERT stops at the first wrong one and avoids a failure for
  // each byte after it.
  for (const std::uint8_t b : widened.dummy) ASSERT_EQ(b, 0);
}

// ---- menus ------------------------------------------------------------------------------

TEST(ConvertMenuEntry, DoublesTheFirstFieldOrDropsTheLine) {
  // An entry is one key character followed by a comma, and the conversion puts the key and a comma
  // in front of the unchanged line.
  EXPECT_EQ(up4xto50::ConvertMenuEntry("M,Message Areas,MENU"), "M,M,Message Areas,MENU");
  // Nothing after the comma is still an entry.
  EXPECT_EQ(up4xto50::ConvertMenuEntry("Q,"), "Q,Q,");
  // An empty line, a key without a comma, a key of two characters and a missing key are no
  // entries. They give nullopt, which differs from an empty string.
  EXPECT_EQ(up4xto50::ConvertMenuEntry(""), std::nullopt);
  EXPECT_EQ(up4xto50::ConvertMenuEntry("M"), std::nullopt);
  EXPECT_EQ(up4xto50::ConvertMenuEntry("MM,x"), std::nullopt);
  EXPECT_EQ(up4xto50::ConvertMenuEntry(",x"), std::nullopt);
}

// A menu is in the 5.0 form when it has entries and each repeats its key.
TEST(IsConvertedMenu, EveryEntryRepeatsItsKey) {
  struct Case {
    std::vector<std::string> lines;  // the title first
    bool converted;
  };
  // Lines that are no entries are passed over, but a single entry in the old form makes the whole
  // menu unconverted. The second key needs its own comma: "A,A," counts and "A,A" does not. The
  // first line is the title and never counts, so "M,M,title only" is a menu without entries.
  const Case cases[] = {
      {{"Main", "M,M,Message Areas,MENU", "G,G,Goodbye,LOGOFF"}, true},
      {{"Sysop", "A,A,"}, true},
      {{"Main", "M,M,Messages", "", "not an entry", "G,G,Goodbye"}, true},
      {{"Main", "M,Message Areas,MENU", "G,Goodbye,LOGOFF"}, false},
      {{"Main", "M,M,Messages", "G,Goodbye"}, false},  // one entry still in the 4.x form
      {{"Main", "M,N,Messages"}, false},
      {{"Sysop", "A,"}, false},
      {{"Sysop", "A,A"}, false},
      {{"M,M,title only"}, false},
      {{"Main"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // The lines joined by bars identify the case in a failure message, as the cases have no names.
    std::string shown;
    for (const std::string& line : c.lines) shown += line + "|";
    EXPECT_EQ(up4xto50::IsConvertedMenu(c.lines), c.converted) << shown;
  }
}

// ---- progress lines ---------------------------------------------------------------------

TEST(Progress, CountersBecomeOneFinishedLine) {
  // Captured from before the object exists until after it is gone, because its destruction can
  // still write output.
  testing::internal::CaptureStdout();
  {
    convert::Progress progress(convert::ProgressOutput::kLines);
    progress.Print("Step.\n");
    // Each counter ends in a carriage return and replaces the one before, so of the 1000 only the
    // last reaches the report.
    for (int i = 1; i <= 1000; ++i) progress.Print("    Converting %d of %d.\r", i, 1000);
    // The first line end finishes the counter's line and the second leaves the blank line.
    progress.Print("\n\n");
    progress.Print("Conversion completed.....Press any key.....");
  }
  // The last text was printed without a line end, yet the output has one: it is added by the time
  // the object is gone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Step.\n    Converting 1000 of 1000.\n\nConversion completed.....Press any key.....\n");
}

// The prompt is for the sysop at the screen; the report ends with the outcome.
TEST(Progress, TheConclusionLeavesThePromptOutOfTheReport) {
  // Declared outside the block, since the callback refers to it for as long as the Progress object
  // lives.
  std::string shown;
  testing::internal::CaptureStdout();
  {
    convert::Progress progress(convert::ProgressOutput::kLines,
                               [&shown](const char* text) { shown += text; });
    progress.Print("    Converting 3 of 3.\r");
    // The first text goes to the report and the second to the window. The counter still pending
    // must be finished with a line end before the outcome.
    progress.Conclude("Conversion completed.\n", "Conversion completed.....Press any key.....");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    Converting 3 of 3.\nConversion completed.\n");
  // The window receives the raw text with its carriage return, where the report has a line end.
  EXPECT_EQ(shown, "    Converting 3 of 3.\rConversion completed.....Press any key.....");
}

// The lines are 10 columns wide. "one two " takes 8, so "three" would end at column 13 and goes to
// a new line. "abcdefghij" fills the line exactly, so the space after it is dropped and no line
// end is written. A word of 14 letters is not broken, because moving it would not make it fit.
TEST(WordWrap, BreaksBeforeTheWordThatWouldCrossTheEdge) {
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::string wrapped;
  } cases[] = {
      {"fits", {"one two"}, "one two"},
      {"a word crossing the edge", {"one two three"}, "one two \nthree"},
      // The window itself goes on at the next line after the last column.
      {"a word ending at the edge", {"abcdefghij next"}, "abcdefghijnext"},
      {"a space at the edge, the next one left out", {"abcdefghi  next"}, "abcdefghi next"},
      {"a word longer than a line", {"abcdefghijklmn x yz"}, "abcdefghijklmn x yz"},
      {"line ends start anew", {"one two\nthree four"}, "one two\nthree four"},
      {"a counter returns to the start", {"count 1234\rcount 1235"}, "count 1234\rcount 1235"},
      {"pieces wrap as one", {"one two ", "three"}, "one two \nthree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, as the column reached is remembered between calls.
    convert::WordWrap wrap(10);
    std::string wrapped;
    // The pieces pass through the same object, so "three" in a second piece is still measured from
    // column 8.
    for (const std::string& piece : c.pieces) wrapped += wrap(piece);
    EXPECT_EQ(wrapped, c.wrapped);
  }
}

TEST(Progress, TheWindowGetsTheLastCounterBeforeTheNextMessage) {
  std::string window;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    convert::Progress progress(convert::ProgressOutput::kLines,
                               [&](const char* text) { window += text; });
    // The window may skip counters in between, so the test makes no claim about 1 and 2 there.
    for (int i = 1; i <= 3; ++i) progress.Print("%d\r", i);
    progress.Print("\n");
    // The last counter must have reached the window before the line end that follows it; otherwise
    // the sysop would see an old count stay on the screen.
    EXPECT_EQ(window.substr(window.size() - 3), "3\r\n");
    EXPECT_FALSE(progress.Failed());
    // Report is what turns Failed from false to true, so both sides of the call are checked.
    progress.Report("trouble\n");
    EXPECT_TRUE(progress.Failed());
  }
  // The counter and the error text go to separate streams, and neither may turn up in the other.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "trouble\n");
}

// ---- USERS.SUP image --------------------------------------------------------------------

TEST(SupplementalImage, ColumnsLandAtTheirPlaceWhateverTheImageHolds) {
  // Three users; two conferences (10 bytes each) and two areas (2 bytes):
  // 24-byte records. Every entry's bytes name its user and column.
  constexpr std::int64_t kUsers = 3, kRecordBytes = 24;
  // The widths add up to the 24 bytes of a record, so the four columns leave no gap.
  const std::int64_t widths[] = {10, 10, 2, 2};
  const auto mark = [](std::int64_t user, std::size_t column) {
    // User 1 has the letters E to H and user 3 ends at P. The 12 entries all differ, so one
    // written to the wrong user or column shows in the comparison.
    return static_cast<char>('A' + user * 4 + static_cast<std::int64_t>(column));
  };
  std::string expected;
  // Built user by user, while the image below is filled column by column; the two orders must give
  // the same 72 bytes.
  for (std::int64_t k = 1; k <= kUsers; ++k) {
    for (std::size_t c = 0; c < std::size(widths); ++c) {
      expected.append(static_cast<std::size_t>(widths[c]), mark(k, c));
    }
  }
  // The whole file, two columns at a time, one column, the least it holds.
  for (const std::int64_t image_bytes : {kUsers * kRecordBytes, kUsers * 20, kUsers * 10, 1L}) {
    // The sizes are 72, 60, 30 and 1 bytes. The last is smaller than any column, and the result
    // must still be the same.
    SCOPED_TRACE(image_bytes);
    const std::string path = testing::TempDir() + "/USERS_" + std::to_string(getpid()) + ".SUP";
    convert::OutputFile sup;
    ASSERT_TRUE(sup.Create(path));
    up33to40::SupplementalImage image(kUsers, kRecordBytes, sup, image_bytes);
    std::int64_t base = 0;
    for (std::size_t c = 0; c < std::size(widths); ++c) {
      // Begin gives the column's offset within a record and its width, and must come before At is
      // used for that column. The offsets are 0, 10, 20 and 22.
      ASSERT_TRUE(image.Begin(base, widths[c]));
      for (std::int64_t k = 1; k <= kUsers; ++k) {
        // Users count from 1 here, and the full width is filled, so a pointer that is off by an
        // entry would overwrite a neighbour.
        std::memset(image.At(k), mark(k, c), static_cast<std::size_t>(widths[c]));
      }
      base += widths[c];
    }
    // Columns may still be held in memory after the last Begin, so Flush has to come before
    // Commit.
    ASSERT_TRUE(image.Flush());
    ASSERT_TRUE(sup.Commit());
    std::ifstream file(path, std::ios::binary);
    // The whole file is compared, so a wrong length fails as well as a wrong byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), expected);
    // The next image size uses the same path and should start without the old file.
    std::filesystem::remove(path);
  }
}

}  // namespace
