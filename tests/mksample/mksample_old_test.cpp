// Installations of releases 4.x, 3.3 and 2.1: the old layouts and the files
// the converters read.
#include <set>

#include "installation/release.h"
#include "messages/namekey.h"
#include "records/records.h"
#include "records/text.h"
#include "sample_fixture.h"

namespace {

using installation::DataRelease;
using namespace std::string_literals;

// Pads the number to four digits: conference 1 with "PTR" gives mwork followed by /M0001.PTR.
std::string ConferenceFile(const std::string& mwork, int conference, const char* extension) {
  char name[16];
  std::snprintf(name, sizeof name, "/M%04d.%s", conference, extension);
  return mwork + name;
}

// Copies the two bytes with memcpy because offsets such as 167 are odd and give no alignment for a
// 16-bit read. The record must hold at least offset + 2 bytes.
std::int16_t Word(const std::string& record, std::size_t offset) {
  std::int16_t value = 0;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

// Headers of releases 3.0 to 4.x with the index in step.
std::vector<messptr30> ReadHeaders30(const std::string& mwork, int conference) {
  // Records reports a file whose size is no whole number of records, so both sizes are checked
  // before the entries are compared.
  const auto headers = Records<messptr30>(ReadFile(ConferenceFile(mwork, conference, "PTR")));
  const auto index = Records<messidx>(ReadFile(ConferenceFile(mwork, conference, "IDX")));
  // An ASSERT cannot be used in a function that returns a value. The check therefore lets the code
  // go on, and the loop stops at the shorter of the two lists.
  EXPECT_EQ(headers.size(), index.size());
  for (std::size_t i = 0; i < std::min(headers.size(), index.size()); ++i) {
    // The unary plus hands EXPECT_EQ a temporary value and not a reference to the record's field,
    // which a packed struct would not allow.
    EXPECT_EQ(+index[i].number, +headers[i].number);
    EXPECT_EQ(+index[i].fromcrc, msgbase::NameKey(TextOf(headers[i].from)));
  }
  return headers;
}

// The programs that work on 5.0 tell every sample release by its files.
TEST_F(MksampleTest, EachReleaseIsToldByItsFiles) {
  const std::pair<const char*, DataRelease> releases[] = {
      {"5.0", DataRelease::k50}, {"4.x", DataRelease::k4x},
      {"3.3", DataRelease::k3x}, {"2.1", DataRelease::k21}};
  for (const auto& [release, expected] : releases) {
    // The first digit of the release names the directory, R5, R4, R3 and R2, so the four samples
    // stand side by side on one drive.
    const std::string dir = Make(std::string("R") + release[0], std::string("--release ") + release);
    // FindRelease gets nothing but the directory, so the answer has to come from the files and not
    // from the option given to mksample.
    const installation::ReleaseFinding found = installation::FindRelease(installation::Installation::At(dir));
    EXPECT_EQ(found.release, expected) << release << ": " << found.evidence;
  }
}

TEST_F(MksampleTest, Release4xHasTheOldRecordSizes) {
  const std::string dir = Make("ORVBBS", "--release 4.x --aliases");
  const std::string mwork = dir + "/MWORK";
  const std::string sys1 = ReadFile(dir + "/SYSDAT1.DAT");
  // The word at 167 is 4 here, 3 in the 3.3 sample and 2 in the 2.1 sample.
  EXPECT_EQ(Word(sys1, 167), 4);
  EXPECT_EQ(Word(sys1, 169), 1);
  EXPECT_EQ(Records<messconf>(ReadFile(mwork + "/MCONF.DAT")).size(), 5u);
  EXPECT_EQ(ReadFile(mwork + "/FAREA.DAT").size(), 3 * kFareaOldSize);
  EXPECT_TRUE(FileExists(mwork + "/USERS.SUP"));
  EXPECT_TRUE(FileExists(mwork + "/ALIAS.IDX"));
  std::set<int> methods;
  // These are the conferences that have messages; 2 and 4 are left out here and in the other loops
  // over texts.
  for (int c : {1, 3, 5}) {
    const std::string txt = ReadFile(ConferenceFile(mwork, c, "TXT"));
    for (const messptr30& h : ReadHeaders30(mwork, c)) {
      messtext record{};
      // The four bytes of length and method must lie inside the file before they are copied out of
      // it.
      ASSERT_LE(static_cast<std::size_t>(h.offset) + 4, txt.size());
      std::memcpy(&record, txt.data() + h.offset, sizeof record);
      const std::string data = txt.substr(static_cast<std::size_t>(h.offset) + 4,
                                          static_cast<std::size_t>(record.length));
      methods.insert(+record.method);
      // NulLines is called for its check alone: the text, decoded where needed, has to end in NUL.
      // A method other than LZSS is read as plain here, and the comparison of the collected
      // methods below catches an unknown one.
      NulLines(record.method == kTextLzss ? LzssDecoded(data) : data);
    }
  }
  EXPECT_EQ(methods, (std::set<int>{kTextPlain, kTextLzss}));
  for (const char* menu : {"MAIN", "MESSAGE", "FILES", "SYSOP"}) {
    const auto lines = DosLines(ReadFile(dir + "/NWORK/" + menu + ".MNU"));
    // Starts at the second line because the first one does not have the form of an entry.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;  // dropped by the conversion
      // The second field starts after the comma at index 1 and must be longer than one character:
      // "A,B,C" has a comma at index 3 and would fail.
      EXPECT_EQ(lines[i][1], ',');
      EXPECT_NE(lines[i][3], ',') << lines[i];
    }
  }
}

TEST_F(MksampleTest, Release33TextsAreImplodeStreamsOfNulEndedLines) {
  const std::string dir = Make("ORVBBS", "--release 3.3 --users 7 --areas 2");
  const std::string mwork = dir + "/MWORK";
  EXPECT_EQ(Word(ReadFile(dir + "/SYSDAT1.DAT"), 167), 3);
  ASSERT_EQ(Records<messconf30>(ReadFile(mwork + "/MCONF.DAT")).size(), 5u);
  EXPECT_EQ(ReadFile(mwork + "/FAREA.DAT").size(), 2 * kFareaOldSize);

  std::set<std::pair<int, int>> forms;  // (literal mode, dictionary bits)
  std::size_t messages = 0;
  for (int c : {1, 3, 5}) {
    const std::string txt = ReadFile(ConferenceFile(mwork, c, "TXT"));
    for (const messptr30& h : ReadHeaders30(mwork, c)) {
      std::uint16_t length = 0;
      // A 3.3 text has a head of two bytes, the length alone, where 4.x has four with the method.
      ASSERT_LE(static_cast<std::size_t>(h.offset) + 2, txt.size());
      std::memcpy(&length, txt.data() + h.offset, sizeof length);
      // Checked before substr, which would silently return a shorter stream when the length runs
      // past the end of the file.
      ASSERT_LE(static_cast<std::size_t>(h.offset) + 2 + length, txt.size());
      // The two bytes read as the form of the stream below must exist.
      ASSERT_GE(length, 2);
      const std::string stream = txt.substr(static_cast<std::size_t>(h.offset) + 2, length);
      // An implode stream begins with the literal mode and the dictionary bits; the dictionary has
      // 64 << bits bytes, so 4 means 1024 and 6 means 4096.
      forms.insert({stream[0], stream[1]});
      for (const std::string& line : NulLines(Exploded(stream))) EXPECT_LE(line.size(), 79u);
      ++messages;
    }
  }
  // Counted over all three conferences, so that a sample with missing or empty header files cannot
  // pass with no text looked at.
  EXPECT_EQ(messages, 200u);
  // These four forms must occur among the streams; further combinations are not ruled out.
  EXPECT_TRUE(forms.count({1, 4})) << "ASCII, 1024";
  EXPECT_TRUE(forms.count({0, 4})) << "binary, 1024";
  EXPECT_TRUE(forms.count({1, 5})) << "ASCII, 2048";
  EXPECT_TRUE(forms.count({0, 6})) << "binary, 4096";
}

TEST_F(MksampleTest, OldReleasesKeepUserStandingInPerConferenceFiles) {
  for (const char* release : {"3.3", "2.1"}) {
    SCOPED_TRACE(release);
    const std::string dir = Make(std::string("R") + release, "--users 7 --areas 2 --release "s + release);
    const std::string mwork = dir + "/MWORK";
    const auto users = Records<userrec>(ReadFile(mwork + "/USERS.DAT"));
    ASSERT_EQ(users.size(), 7u);
    for (const userrec& u : users) EXPECT_EQ(u.useralias[0], '\0');  // no alias before 4.0
    EXPECT_EQ(Records<userindex>(ReadFile(mwork + "/USERS.IDX")).size(), 7u);
    EXPECT_FALSE(FileExists(mwork + "/USERS.SUP"));
    EXPECT_FALSE(FileExists(mwork + "/ALIAS.IDX"));
    for (int c = 1; c <= 5; ++c) {  // also for the conferences without messages
      // Eight bytes a user in LMR and two in WAT make 56 and 14 bytes for the seven users.
      EXPECT_EQ(ReadFile(ConferenceFile(mwork, c, "LMR")).size(), 7u * 8);
      EXPECT_EQ(ReadFile(ConferenceFile(mwork, c, "WAT")).size(), 7u * 2);
    }
    EXPECT_EQ(ReadFile(mwork + "/F0001.USR").size(), 7u * 2);
    EXPECT_EQ(ReadFile(mwork + "/F0002.USR").size(), 7u * 2);
    // With --areas 2 the per-area files stop at F0002.USR.
    EXPECT_FALSE(FileExists(mwork + "/F0003.USR"));
  }
}

TEST_F(MksampleTest, Release33FileListsRunOnInOneLine) {
  const std::string dir = Make("ORVBBS", "--release 3.3 --areas 6");
  std::size_t long_descriptions = 0, indented = 0;
  std::set<std::string> uploaded_by;
  for (int a = 1; a <= 6; ++a) {
    const auto lines = DosLines(ReadFile(dir + "/FILES/AREA" + std::to_string(a) + ".LST"));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front()[0], ' ');
    for (const std::string& line : lines) {
      EXPECT_LT(line.size(), 255u);
      // A line that does not start with a blank opens a file entry. An empty line also comes this
      // way, as its first character reads as NUL, and fails the length check.
      if (line[0] != ' ') {
        ASSERT_GE(line.size(), 32u) << line;
        EXPECT_EQ(line[26], '-') << line;
        // Descriptions start at column 34, so a line of more than 74 characters holds over 40
        // characters of description.
        long_descriptions += line.size() > 34 + 40;
        continue;
      }
      const std::size_t text = line.find_first_not_of(' ');
      // Counts continuation lines whose text starts at another column than 34; a line of blanks
      // alone counts too, since its position is npos.
      indented += text != 34;
      // Leaves out the lower-case spelling, lines starting with "[Fi" and those with a #. The set
      // takes the first 12 characters of what remains, the length of "Uploaded By:", so it may
      // hold other text as well; the checks below ask only for two spellings.
      if (text != std::string::npos && line.compare(text, 12, "uploaded by:") != 0 &&
          line.substr(text, 3) != "[Fi" && line[text] != '#')
        uploaded_by.insert(line.substr(text, 12));
    }
  }
  EXPECT_GT(long_descriptions, 0u);
  EXPECT_GT(indented, 0u);
  EXPECT_TRUE(uploaded_by.count("Uploaded By:"));
  EXPECT_TRUE(uploaded_by.count("UPLOADED BY:"));
}

TEST_F(MksampleTest, Release21TextsAreOutOfOrderAndSometimesShared) {
  const std::string dir = Make("ORVBBS", "--release 2.1");
  const std::string mwork = dir + "/MWORK";
  EXPECT_EQ(Word(ReadFile(dir + "/SYSDAT1.DAT"), 167), 2);
  EXPECT_EQ(Records<omessconf>(ReadFile(mwork + "/MCONF.DAT")).size(), 5u);
  std::size_t messages = 0, out_of_order = 0, shared = 0, single_empty_line = 0;
  for (int c : {1, 3, 5}) {
    const auto headers = Records<omessptr>(ReadFile(ConferenceFile(mwork, c, "PTR")));
    EXPECT_EQ(Records<messidx>(ReadFile(ConferenceFile(mwork, c, "IDX"))).size(), headers.size());
    const std::string txt = ReadFile(ConferenceFile(mwork, c, "TXT"));
    std::set<std::int32_t> offsets;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const std::size_t offset = static_cast<std::size_t>(headers[i].offset);
      // The s suffix keeps both NULs in the search string; as a plain literal it would be empty
      // and match at once.
      const std::size_t end = txt.find("\0\0"s, offset);
      ASSERT_NE(end, std::string::npos);
      // Keeps the first of the two NULs, which ends the last line: "ab" with two NULs gives three
      // bytes. A text of one empty line comes out as a single NUL.
      const std::string text = txt.substr(offset, end + 1 - offset);
      if (text == "\0"s) ++single_empty_line;
      NulLines(text);
      // Compares neighbours within one conference. Equal offsets do not count here but as shared.
      if (i > 0 && +headers[i].offset < +headers[i - 1].offset) ++out_of_order;
      // The insertion fails when an earlier header of the same conference has this offset. The set
      // is new for each conference because each has its own text file.
      if (!offsets.insert(+headers[i].offset).second) ++shared;
      ++messages;
    }
  }
  EXPECT_EQ(messages, 200u);
  EXPECT_GT(out_of_order, 0u);
  EXPECT_GT(shared, 0u);
  EXPECT_EQ(single_empty_line, 1u);
}

}  // namespace
