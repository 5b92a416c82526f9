// UP21TO30, UP33TO40 and UP4XTO50 run headless on small installations built
// here, on damaged and already-converted ones, with a disk that fills up, and
// as a chain from a 2.1 sample installation to a packed 5.0 message base.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "records/records.h"
#include "records/text.h"

namespace {

using namespace std::string_literals;
using namespace convert_test;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Letters and spaces that do not compress much.
std::string Noise(std::size_t size_bytes, std::uint32_t seed) {
  std::string text;
  while (text.size() < size_bytes) {
    seed = seed * 1103515245 + 12345;
    text += static_cast<char>('!' + (seed >> 16) % 90);
  }
  return text;
}

// The texts of a 5.0 message base: conference -> message number -> text.
using Texts = std::map<int, std::map<std::int32_t, std::string>>;

// Walks the header file of each conference and cuts each text out of the matching .TXT file at the
// header's offset: first a messtext record, then record.length bytes of data. Conferences are
// numbered from 1, and the caller has to supply their count.
Texts Texts50(const std::string& mwork, int conferences) {
  Texts texts;
  for (int c = 1; c <= conferences; ++c) {
    char name[16];
    std::snprintf(name, sizeof name, "/M%04d.", c);
    const std::string txt = ReadFile(mwork + name + "TXT");
    for (const messptr& header : Records<messptr>(ReadFile(mwork + name + "PTR"))) {
      // The record is copied out rather than read through a cast pointer, since an offset into the
      // text file need not be aligned for messtext.
      messtext record{};
      std::memcpy(&record, txt.data() + header.offset, sizeof record);
      const std::string data = txt.substr(header.offset + sizeof record, record.length);
      // An entry for a conference comes into being with its first message, so one without messages
      // is absent from the map. Texts21 behaves the same way, which is what lets the two results
      // be compared with ==. Data with a method other than kTextLzss is returned as stored.
      texts[c][std::int32_t{header.number}] = record.method == kTextLzss ? LzssDecode(data) : data;
    }
  }
  return texts;
}

// ---- UP21TO30 ------------------------------------------------------------------------

omessptr Header21(std::int32_t number, std::int32_t offset, const char* subject) {
  // The offset is the caller's business: it must point at the text's first byte in the .TXT file
  // the test writes. Two headers may carry the same offset. The received flag is set so that the
  // test can see it carried over, and origin is one below the number, giving 0 for message 1.
  omessptr header{};
  SetText(header.date, "01/02/93");
  SetText(header.from, "Ann Smith");
  SetText(header.to, "All");
  SetText(header.subject, subject);
  header.thread = 1;
  header.received = 1;
  header.offset = offset;
  header.number = number;
  header.origin = number - 1;
  return header;
}

// The value 9 in highest is a marker that the conversion test looks for again in the converted
// record.
omessconf Conference21(const char* desc) {
  omessconf record{};
  record.sec = 10;
  record.days = 30;
  SetText(record.desc, desc);
  SetText(record.network, "Net");
  record.highest = 9;
  return record;
}

// SYSDAT1.DAT with the data version words of a release.
void WriteVersionWords(const std::string& dir, std::int16_t major, std::int16_t minor) {
  // Everything but the two version words stays zero. Tests that need another stamp write the file
  // again over this one.
  sysdat1 system{};
  system.version_major = major;
  system.version_minor = minor;
  WriteFile(dir + "/SYSDAT1.DAT", Bytes(system));
}

// SetUp leaves just the version stamp 2.1 in a directory named after the running test. The message
// files come from BuildInstallation or from the test itself, and must be written before RunProgram
// is called.
class Up21To30Test : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    mwork_ = dir_ + "/MWORK";
    WriteVersionWords(dir_, 2, 1);
  }
  // Conference 1: two headers sharing one text, a single empty line, a gap;
  // conference 2: no header file; conference 3: an empty header file.
  void BuildInstallation() {
    WriteFile(mwork_ + "/MCONF.DAT", Bytes(Conference21("100% talk")) + Bytes(Conference21("None")) +
                                         Bytes(Conference21("Empty")));
    // Byte positions matter here: "junk" and two NULs fill 0 to 5, "Hello" starts at 6, "world
    // 100%" at 12 with its NUL at 22, and the NUL at 23 ends the text. The NUL at 24 is an empty
    // line and the one at 25 ends that text. A line ends in one NUL, a text in a second.
    WriteFile(mwork_ + "/M0001.TXT", "junk\0\0Hello\0world 100%\0\0\0\0"s);
    // Offsets 6, 6 and 24 point into the text file above. No header refers to the first six bytes,
    // so the converted file must not contain them.
    WriteFile(mwork_ + "/M0001.PTR", Bytes(Header21(1, 6, "First")) + Bytes(Header21(2, 6, "Same")) +
                                         Bytes(Header21(3, 24, "Empty line")));
    WriteFile(mwork_ + "/M0003.PTR", "");
    WriteFile(mwork_ + "/M0003.TXT", "untouched"s);
  }
  std::string dir_, mwork_;
};

// Covers one run over all three kinds of conference: records and headers are compared field by
// field, texts are decoded and compared, and the leftovers and progress lines are checked at the
// end.
TEST_F(Up21To30Test, ConvertsRecordsHeadersAndTexts) {
  BuildInstallation();
  const RunResult run = RunProgram("up21to30", dir_);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const auto conferences = Records<messconf30>(ReadFile(mwork_ + "/MCONF.DAT"));
  // Three records of 100 bytes each, against 98 in the 2.1 layout. ASSERT is used because the
  // lines below index the records and must not run on a short vector.
  ASSERT_EQ(ReadFile(mwork_ + "/MCONF.DAT").size(), 300u);
  EXPECT_EQ(TextOf(conferences[0].desc), "100% talk");
  // The unary plus hands EXPECT_EQ a promoted copy of the field, so that no reference is bound to
  // a member of the record itself. The same form is used for the other numeric record fields.
  EXPECT_EQ(+conferences[0].fido, 0);
  EXPECT_EQ(+conferences[2].highest, 9);

  const auto headers = Records<messptr30>(ReadFile(mwork_ + "/M0001.PTR"));
  ASSERT_EQ(headers.size(), 3u);
  const std::string txt = ReadFile(mwork_ + "/M0001.TXT");
  // Messages 1 and 2 shared one text before, and each must now own a copy. The expected strings
  // keep the NUL of the last line but not the second NUL that ended the text, since the new layout
  // stores a length instead.
  const std::vector<std::string> expected = {"Hello\0world 100%\0"s, "Hello\0world 100%\0"s, "\0"s};
  // Tracks where the next text has to begin. Starting at 0 and adding each stored size proves that
  // the texts lie in header order without gaps.
  std::int32_t next_offset = 0;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(+headers[i].offset, next_offset);
    EXPECT_EQ(+headers[i].number, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(+headers[i].perm, 0);
    EXPECT_EQ(+headers[i].tzone, 0);
    EXPECT_EQ(+headers[i].received, 1);
    // Each text is a two-byte length followed by that many bytes of imploded data, hence the step
    // of 2 + length.
    std::uint16_t length = 0;
    std::memcpy(&length, txt.data() + next_offset, 2);
    EXPECT_EQ(Explode(txt.substr(next_offset + 2, length)), expected[i]) << "message " << i + 1;
    next_offset += 2 + length;
  }
  // With the offsets checked in the loop, this shows that nothing follows the last text.
  EXPECT_EQ(static_cast<std::size_t>(next_offset), txt.size());

  EXPECT_EQ(ReadFile(mwork_ + "/M0003.PTR"), "");
  EXPECT_FALSE(FileExists(mwork_ + "/M0003.PBR"));  // no empty backup is left behind
  EXPECT_EQ(ReadFile(mwork_ + "/M0003.TXT"), "untouched");
  EXPECT_FALSE(FileExists(mwork_ + "/M0002.PTR"));
  EXPECT_FALSE(FileExists(mwork_ + "/MCONF.BAK"));
  EXPECT_FALSE(FileExists(mwork_ + "/M0001.TBT"));

  EXPECT_TRUE(Contains(run.out, "UP21TO30 - OrvBBS 2.1 To 3.0 Conversion Program\n"));
  EXPECT_TRUE(Contains(run.out, "Converting 1 of 3 message conferences.\n"
                                "\tCompressing message 3 of 3.\n"
                                "Converting 2 of 3 message conferences.\n"
                                "\tEmpty message conference.\n"
                                "Converting 3 of 3 message conferences.\n"
                                "\tEmpty message conference.\n"));
  // The count of message 1 must not appear as a line of its own; the line that ends in a newline
  // is the one for message 3 of 3.
  EXPECT_FALSE(Contains(run.out, "Compressing message 1 of 3.\n"));
}

TEST_F(Up21To30Test, RefusesFilesInNoLayoutAndAStampThatContradictsThem) {
  // 99 bytes is a multiple of neither the 98-byte nor the 100-byte record, so the size fits
  // neither layout.
  WriteFile(mwork_ + "/MCONF.DAT", std::string(99, 'x'));
  RunResult run = RunProgram("up21to30", dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "MCONF.DAT is not in the 2.1 layout")) << run.err;
  EXPECT_EQ(ReadFile(mwork_ + "/MCONF.DAT"), std::string(99, 'x'));

  // Replaces the 99-byte file with three proper 98-byte records. What is refused next is therefore
  // the disagreement between the 5.0 stamp and the file sizes, not the sizes themselves.
  BuildInstallation();
  sysdat1 system{};
  system.version_major = 5;
  WriteFile(dir_ + "/SYSDAT1.DAT", Bytes(system));
  const std::string before = ReadFile(mwork_ + "/M0001.PTR");
  run = RunProgram("up21to30", dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "SYSDAT1.DAT says 5.0, but MWORK\\MCONF.DAT holds 98-byte"))
      << run.err;
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.PTR"), before);
}

TEST_F(Up21To30Test, AFullDiskKeepsTheOldFiles) {
  // Conference 1 converts; conference 2's texts outgrow the disk.
  WriteFile(mwork_ + "/MCONF.DAT", Bytes(Conference21("Small")) + Bytes(Conference21("Big")));
  WriteFile(mwork_ + "/M0001.PTR", Bytes(Header21(1, 0, "Small")));
  WriteFile(mwork_ + "/M0001.TXT", "tiny\0\0"s);
  std::string ptr, txt;
  for (int i = 0; i < 8; ++i) {
    ptr += Bytes(Header21(i + 1, static_cast<std::int32_t>(txt.size()), "Big"));
    // The texts come to about 48,000 bytes of noise, which stays well above the 20,000 given to
    // RunProgram even when compressed. The first NUL ends the line and the second ends the text.
    txt += Noise(6000, i) + '\0' + '\0';
  }
  WriteFile(mwork_ + "/M0002.PTR", ptr);
  WriteFile(mwork_ + "/M0002.TXT", txt);
  const std::string mconf = ReadFile(mwork_ + "/MCONF.DAT");

  const RunResult run = RunProgram("up21to30", dir_, 20000);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "Conference 2: cannot write")) << run.err;
  EXPECT_EQ(ReadFile(mwork_ + "/M0002.PTR"), ptr);
  EXPECT_EQ(ReadFile(mwork_ + "/M0002.TXT"), txt);
  // MCONF.DAT must stay in the old layout although conference 1 has been converted: its records
  // change only once all conferences are done. The failed conference must also have its old pair
  // of files back under their own names, with no backups beside them.
  EXPECT_EQ(ReadFile(mwork_ + "/MCONF.DAT"), mconf);
  EXPECT_FALSE(FileExists(mwork_ + "/M0002.PBR"));
  EXPECT_FALSE(FileExists(mwork_ + "/M0002.TBT"));
  EXPECT_FALSE(FileExists(mwork_ + "/MCONF.BAK"));
  // Kept to compare with after the second run, which has to recognise this conference as
  // converted. Compressing its texts a second time would change the files.
  const std::string converted = ReadFile(mwork_ + "/M0001.PTR");
  EXPECT_EQ(converted.size(), sizeof(messptr30));

  // With room on the disk a new run finishes, leaving conference 1 as it is.
  const RunResult again = RunProgram("up21to30", dir_);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TRUE(Contains(again.out, "Converting 1 of 2 message conferences.\n"
                                  "\tAlready in the 3.0 layout.\n"))
      << again.out;
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.PTR"), converted);
  EXPECT_EQ(ReadFile(mwork_ + "/M0002.PTR").size(), 8 * sizeof(messptr30));
  EXPECT_EQ(ReadFile(mwork_ + "/MCONF.DAT").size(), 2 * sizeof(messconf30));
}

TEST_F(Up21To30Test, ATextTooLongForTheNewLayoutIsKeptUnconverted) {
  WriteFile(mwork_ + "/MCONF.DAT", Bytes(Conference21("Long")));
  const std::string ptr = Bytes(Header21(1, 0, "Long"));
  // No disk limit is given in this test, so the refusal comes from the length of the text and not
  // from lack of room. The old files have to survive byte for byte.
  const std::string txt = Noise(40000, 7) + '\0' + '\0';
  WriteFile(mwork_ + "/M0001.PTR", ptr);
  WriteFile(mwork_ + "/M0001.TXT", txt);
  const RunResult run = RunProgram("up21to30", dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "message 1: its text is too long for release 3.0")) << run.err;
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.PTR"), ptr);
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.TXT"), txt);
  EXPECT_EQ(ReadFile(mwork_ + "/MCONF.DAT").size(), sizeof(omessconf));
}

// ---- UP33TO40 ------------------------------------------------------------------------

messptr30 Header33(std::int32_t number, std::int32_t offset) {
  // The zone 2 in fzone is a marker that must come through the conversion unchanged. The same
  // record type also serves as the 4.x header in the UP4XTO50 tests.
  messptr30 header{};
  SetText(header.date, "01/02/94");
  SetText(header.from, "Bob");
  SetText(header.subject, "Re: 50%");
  header.offset = offset;
  header.number = number;
  header.fzone = 2;
  return header;
}

// Each Build function adds one independent part of an installation, and a test leaves parts out to
// provoke a particular failure. Without BuildUsers, for instance, there is no USERS.DAT to count
// users from.
class Up33To40Test : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    mwork_ = dir_ + "/MWORK";
    WriteVersionWords(dir_, 3, 3);
  }
  void BuildUsers() {
    // The three users cover the ways a name can be copied into the alias: an ordinary name, one
    // that fills its field without a NUL, and a short one over an alias field already full of 'q'.
    // The last shows how far the copy reaches.
    userrec users[3]{};
    SetText(users[0].username, "Ann Smith");
    std::memset(users[1].username, 'L', sizeof users[1].username);  // no NUL in the name field
    SetText(users[2].username, "Cy");
    std::memset(users[2].useralias, 'q', sizeof users[2].useralias);
    WriteFile(mwork_ + "/USERS.DAT", Bytes(users));
    WriteFile(mwork_ + "/USERS.IDX", "index-bytes-18....");
  }
  // Conference 1: three texts (compressible, short, equal length); 2: none.
  void BuildMessageBase() {
    messconf30 conferences[2]{};
    conferences[0].sec = 15;
    SetText(conferences[0].desc, "50% off");
    conferences[1].sec = 5;
    WriteFile(mwork_ + "/MCONF.DAT", Bytes(conferences));
    // Three bytes that no header refers to, so the first text starts at offset 3. After conversion
    // it must start at 0.
    std::string txt = "gap";
    std::string ptr;
    for (const std::string& text : texts_) {
      // The number is worked out from the headers gathered so far: the first text finds ptr empty
      // and gets 1, the next finds one record and gets 2.
      ptr += Bytes(Header33(static_cast<std::int32_t>(ptr.size() / sizeof(messptr30)) + 1,
                            static_cast<std::int32_t>(txt.size())));
      const std::string stream = Implode(text);
      // The old layout puts a two-byte length before each imploded stream. It counts the
      // compressed bytes, not those of the text.
      const std::uint16_t length = static_cast<std::uint16_t>(stream.size());
      txt += std::string(reinterpret_cast<const char*>(&length), 2) + stream;
    }
    WriteFile(mwork_ + "/M0001.PTR", ptr);
    WriteFile(mwork_ + "/M0001.TXT", txt);
  }
  void BuildSupplementalFiles() {
    // An .LMR file holds 8 bytes per user and a .WAT file 2, in the order of USERS.DAT. Here user
    // 1 owns the A's and "ab", user 2 the B's and "c ", user 3 the C's and "de". The distinct
    // letters show in USERS.SUP whether a piece went to the wrong user.
    WriteFile(mwork_ + "/M0001.LMR", "AAAAAAAABBBBBBBBCCCCCCCC");
    WriteFile(mwork_ + "/M0001.WAT", "abc de");
    WriteFile(mwork_ + "/M0002.LMR", "DDDDDDDDEEEE");  // short: user 2 cut, user 3 zeros
    WriteFile(mwork_ + "/M0002.WAT", "1122334455");    // longer than the users: kept
  }
  void BuildFileArea() {
    farea_old area{};
    SetText(area.name, "Uploads");
    // The list path has a DOS separator and no drive, and it refers to the FILES directory below
    // dir_ where the list is written.
    SetText(area.listpath, "FILES\\AREA1.LST");
    WriteFile(mwork_ + "/FAREA.DAT", Bytes(area));
    WriteFile(mwork_ + "/F0001.USR", "u1u2u3");
    // The name takes 12 columns and the size 10, then come the date and the description. The
    // second line is a continuation with too little indentation. The byte 0x1A is the DOS
    // end-of-file mark, and what follows it must be gone after the conversion.
    WriteFile(dir_ + "/FILES/AREA1.LST",
              "A.ZIP       " "        12" "  01-02-93  one\r\n   Uploaded by: Zed\r\n\x1a junk");
  }
  // The first two texts end in a NUL and the third does not, so the conversion must carry the
  // bytes as they are and not add a terminator.
  const std::vector<std::string> texts_ = {std::string(300, 'z') + '\0', "Hi\0"s, "aaaaa"};
  std::string dir_, mwork_;
};

TEST_F(Up33To40Test, ConvertsAllFiveSteps) {
  BuildUsers();
  BuildMessageBase();
  BuildSupplementalFiles();
  BuildFileArea();
  const RunResult run = RunProgram("up33to40", dir_);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const auto users = Records<userrec>(ReadFile(mwork_ + "/USERS.DAT"));
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(TextOf(users[0].useralias), "Ann Smith");
  // All 56 bytes are compared at once, because there is no NUL to stop at.
  EXPECT_EQ(std::string(users[1].useralias, sizeof users[1].useralias), std::string(56, 'L'));
  // The copy brings over "Cy" and its NUL and stops there. The 'q' that follows must have
  // survived, so the rest of the alias field is not cleared.
  EXPECT_EQ(std::string(users[2].useralias, 3), "Cy\0"s);
  EXPECT_EQ(users[2].useralias[3], 'q');
  EXPECT_EQ(ReadFile(mwork_ + "/ALIAS.IDX"), "index-bytes-18....");

  const auto conferences = Records<messconf>(ReadFile(mwork_ + "/MCONF.DAT"));
  ASSERT_EQ(conferences.size(), 2u);
  // The old sec value arrives in postsec: 15 for the first conference and 5 for the second.
  EXPECT_EQ(+conferences[0].postsec, 15);
  EXPECT_EQ(TextOf(conferences[0].desc), "50% off");
  EXPECT_EQ(+conferences[1].postsec, 5);

  const std::string txt = ReadFile(mwork_ + "/M0001.TXT");
  const auto headers = Records<messptr30>(ReadFile(mwork_ + "/M0001.PTR"));
  ASSERT_EQ(headers.size(), 3u);
  // LZSS is expected just for the 300 repeated letters. The other two gain nothing from it and are
  // stored plain, which includes the case where the compressed form is exactly as long as the
  // text.
  const std::int16_t methods[] = {kTextLzss, kTextPlain, kTextPlain};
  std::int32_t next_offset = 0;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(+headers[i].offset, next_offset);
    EXPECT_EQ(+headers[i].fzone, 2);
    messtext record{};
    std::memcpy(&record, txt.data() + next_offset, sizeof record);
    EXPECT_EQ(record.method, methods[i]) << "message " << i + 1;
    // The messtext record takes 4 bytes, so the data begins there and the next record follows
    // directly after it.
    const std::string data = txt.substr(next_offset + 4, record.length);
    EXPECT_EQ(record.method == kTextLzss ? LzssDecode(data) : data, texts_[i]);
    next_offset += 4 + record.length;
  }
  EXPECT_EQ(static_cast<std::size_t>(next_offset), txt.size());

  // USERS.SUP: per user 2 conferences x 10 + 1 area x 2 bytes.
  const std::string sup = ReadFile(mwork_ + "/USERS.SUP");
  // Per user, each conference gives 8 bytes from .LMR and 2 from .WAT, and each file area gives 2
  // from .USR: 2 x 10 + 2 = 22.
  ASSERT_EQ(sup.size(), 3u * 22);
  EXPECT_EQ(sup.substr(0, 22), "AAAAAAAAabDDDDDDDD11u1");
  // For user 2 the second .LMR file runs out after "EEEE", and four zero bytes make up the 8.
  // Without that padding "22" and "u2" would move out of place. User 3 finds nothing left in the
  // file and gets eight zeros.
  EXPECT_EQ(sup.substr(22, 22), "BBBBBBBBc EEEE"s + std::string(4, '\0') + "22u2");
  EXPECT_EQ(sup.substr(44, 22), "CCCCCCCCde"s + std::string(8, '\0') + "33u3");
  EXPECT_FALSE(FileExists(mwork_ + "/M0001.LMR"));
  EXPECT_FALSE(FileExists(mwork_ + "/M0001.WAT"));
  EXPECT_FALSE(FileExists(mwork_ + "/M0002.LMR"));
  // Three users take 6 of the 10 bytes in this file. Because it holds data that did not go into
  // USERS.SUP, it is not deleted like the others.
  EXPECT_TRUE(FileExists(mwork_ + "/M0002.WAT"));
  EXPECT_FALSE(FileExists(mwork_ + "/F0001.USR"));
  EXPECT_FALSE(FileExists(mwork_ + "/USERS.SU$"));

  // The continuation moves to column 34, where the description starts: 12 for the name, 10 for the
  // size, 2 spaces, 8 for the date and 2 spaces.
  EXPECT_EQ(ReadFile(dir_ + "/FILES/AREA1.LST"),
            "A.ZIP               12  01-02-93  one\r\n" + std::string(34, ' ') +
                "Uploaded by: Zed\r\n");

  EXPECT_TRUE(Contains(run.out, "1. Converting user data file: USERS.DAT\n"
                                "    Converting 3 of 3 user records.\n\n"
                                "2. Creating alias index file: ALIAS.IDX\n\n"
                                "3. Converting message base.\n"
                                "    Converting 1 of 2 message conferences.\n"
                                "        Recompressing message 3 of 3.\n"
                                "    Converting 2 of 2 message conferences.\n"
                                "        Empty message conference.\n\n"
                                "4. Creating supplemental user file: USERS.SUP\n"
                                "    Converting M0001.LMR and M0001.WAT\n"
                                "        Converting 3 of 3 user records.\n"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "5. Converting file lists.\n    Converting Uploads.\n\n"
                                "Conversion completed.\n"))
      << run.out;
}

// A missing user file makes the run fail in its exit status but does not end it: the message base
// is still converted. The per-user files stay, since they cannot be split up without a user count.
TEST_F(Up33To40Test, WithoutUsersTheOldUserFilesStay) {
  BuildMessageBase();
  BuildSupplementalFiles();
  const RunResult run = RunProgram("up33to40", dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "number of users is unknown")) << run.err;
  EXPECT_TRUE(FileExists(mwork_ + "/M0001.LMR"));
  EXPECT_TRUE(FileExists(mwork_ + "/M0002.WAT"));
  EXPECT_FALSE(FileExists(mwork_ + "/USERS.SUP"));
  EXPECT_FALSE(FileExists(mwork_ + "/ALIAS.IDX"));
  // Two records of 256 bytes, the size of a 4.0 conference record.
  EXPECT_EQ(ReadFile(mwork_ + "/MCONF.DAT").size(), 512u);  // step 3 still ran
}

TEST_F(Up33To40Test, AMissingLmrFileLeavesEveryOldFileInPlace) {
  BuildUsers();
  BuildMessageBase();
  BuildSupplementalFiles();
  // The files of conference 1 are complete and could be merged, yet they must stay. Old files may
  // go only when the whole of USERS.SUP has been written, or their data would be lost.
  std::filesystem::remove(mwork_ + "/M0002.LMR");
  const RunResult run = RunProgram("up33to40", dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "M0002.LMR cannot be opened")) << run.err;
  EXPECT_TRUE(FileExists(mwork_ + "/M0001.LMR"));
  EXPECT_TRUE(FileExists(mwork_ + "/M0001.WAT"));
  EXPECT_FALSE(FileExists(mwork_ + "/USERS.SUP"));
  EXPECT_FALSE(FileExists(mwork_ + "/USERS.SU$"));
}

// A full disk in step 3 ends the run there: steps 4 and 5 do not run on a
// half-converted message base, what is done stays done, and the message
// names the step.
TEST_F(Up33To40Test, AFullDiskInTheMessageBaseKeepsTheOldFilesAndEndsTheRun) {
  BuildUsers();
  BuildSupplementalFiles();
  BuildFileArea();
  const std::string farea_before = ReadFile(mwork_ + "/FAREA.DAT");
  const std::string list_before = ReadFile(dir_ + "/FILES/AREA1.LST");
  messconf30 conference{};
  // A single conference this time, so the failure falls in the first one. Its noise texts add up
  // to about 30,000 bytes against the 12,000 given to RunProgram, while the small files of steps 1
  // and 2 fit.
  WriteFile(mwork_ + "/MCONF.DAT", Bytes(conference));
  std::string ptr, txt;
  for (int i = 0; i < 6; ++i) {
    ptr += Bytes(Header33(i + 1, static_cast<std::int32_t>(txt.size())));
    const std::string stream = Implode(Noise(5000, i) + '\0');
    const std::uint16_t length = static_cast<std::uint16_t>(stream.size());
    txt += std::string(reinterpret_cast<const char*>(&length), 2) + stream;
  }
  WriteFile(mwork_ + "/M0001.PTR", ptr);
  WriteFile(mwork_ + "/M0001.TXT", txt);
  const RunResult run = RunProgram("up33to40", dir_, 12000);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "Conference 1: cannot write")) << run.err;
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.PTR"), ptr);
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.TXT"), txt);
  EXPECT_EQ(ReadFile(mwork_ + "/MCONF.DAT"), Bytes(conference));
  EXPECT_FALSE(FileExists(mwork_ + "/M0001.TBT"));
  EXPECT_FALSE(FileExists(mwork_ + "/MCONF.BAK"));
  EXPECT_EQ(Records<userrec>(ReadFile(mwork_ + "/USERS.DAT")).size(), 3u);  // step 1 done
  EXPECT_TRUE(FileExists(mwork_ + "/ALIAS.IDX"));                           // step 2 done
  EXPECT_TRUE(Contains(run.err, "Step 3 (message base) did not finish:\nthe later steps did not"
                                " run."))
      << run.err;
  // The title of step 4 must not even be printed.
  EXPECT_FALSE(Contains(run.out, "4. ")) << run.out;
  EXPECT_FALSE(FileExists(mwork_ + "/USERS.SUP"));
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.LMR"), "AAAAAAAABBBBBBBBCCCCCCCC");
  EXPECT_EQ(ReadFile(mwork_ + "/F0001.USR"), "u1u2u3");
  EXPECT_EQ(ReadFile(mwork_ + "/FAREA.DAT"), farea_before);
  EXPECT_EQ(ReadFile(dir_ + "/FILES/AREA1.LST"), list_before);
}

TEST_F(Up33To40Test, ANewRunFinishesAMessageBaseThatStoppedPartWay) {
  BuildMessageBase();
  // A valid text for conference 2, prepared now and put in place before the second run as the
  // repair.
  const std::string good_stream = Implode("fine\0"s);
  const std::uint16_t length = static_cast<std::uint16_t>(good_stream.size());
  const std::string good_text = std::string(reinterpret_cast<const char*>(&length), 2) + good_stream;
  WriteFile(mwork_ + "/M0002.PTR", Bytes(Header33(1, 0)));
  // The length word 4 matches the four bytes behind it, so the file is consistent in size and the
  // failure arises in decoding the stream.
  WriteFile(mwork_ + "/M0002.TXT", "\x04\0\x01\x04\xff\xff"s);  // does not decode
  RunResult run = RunProgram("up33to40", dir_);
  EXPECT_TRUE(Contains(run.err, "Conference 2: message 1: its text does not decode")) << run.err;
  const std::string converted = ReadFile(mwork_ + "/M0001.TXT");
  // The conference records are still the old ones, because conference 2 failed. Conference 1 is
  // finished, which leaves a mixed state for the next run to sort out.
  EXPECT_EQ(ReadFile(mwork_ + "/MCONF.DAT").size(), 2 * sizeof(messconf30));

  WriteFile(mwork_ + "/M0002.TXT", good_text);
  run = RunProgram("up33to40", dir_);
  // The header record is the same in both layouts, so the size of M0001.PTR cannot tell whether
  // the conference is done. Were it converted again, its new texts would be read as imploded
  // streams.
  EXPECT_TRUE(Contains(run.out, "    Converting 1 of 2 message conferences.\n"
                                "        Already in the 4.0 layout.\n"))
      << run.out;
  // Just the conference messages are ruled out, and the exit status is not checked, since this
  // installation has no USERS.DAT.
  EXPECT_FALSE(Contains(run.err, "Conference")) << run.err;
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.TXT"), converted);
  // The length word 5 comes first, then the method word 0 for plain, then the five bytes of "fine"
  // with its NUL.
  EXPECT_EQ(ReadFile(mwork_ + "/M0002.TXT"), "\x05\0\0\0fine\0"s);
  EXPECT_EQ(ReadFile(mwork_ + "/MCONF.DAT").size(), 2 * sizeof(messconf));
}

TEST_F(Up33To40Test, LeavesANewerDataVersionAlone) {
  BuildUsers();
  sysdat1 system{};
  system.version_major = 4;
  WriteFile(dir_ + "/SYSDAT1.DAT", Bytes(system));
  const std::string before = ReadFile(mwork_ + "/USERS.DAT");
  const RunResult run = RunProgram("up33to40", dir_);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "already release 4.x; nothing to do")) << run.out;
  EXPECT_EQ(ReadFile(mwork_ + "/USERS.DAT"), before);
}

// ---- UP4XTO50 ------------------------------------------------------------------------

class Up4xTo50Test : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    mwork_ = dir_ + "/MWORK";
  }
  // Writes a 4.1 installation with two conferences, one holding two messages and one with an empty
  // header file. No .TXT files are made, so the header offsets are plain values to carry over. The
  // 77 in set171 and the BBS name show that the system record changes in its version words alone.
  void Build(bool with_menus) {
    sysdat1 system{};
    SetText(system.bbsname, "Test BBS");
    system.version_major = 4;
    system.version_minor = 1;
    system.set171 = 77;
    WriteFile(dir_ + "/SYSDAT1.DAT", Bytes(system));
    WriteFile(mwork_ + "/MCONF.DAT", std::string(2 * 256, '\0'));
    WriteFile(mwork_ + "/M0001.PTR", Bytes(Header33(1, 0)) + Bytes(Header33(2, 40)));
    WriteFile(mwork_ + "/M0002.PTR", "");
    farea_old areas[2]{};
    SetText(areas[0].name, "One");
    SetText(areas[1].listpath, "C:\\LIST");
    WriteFile(mwork_ + "/FAREA.DAT", Bytes(areas));
    if (with_menus) {
      // The first line is a title and must pass through although it contains a comma. Of the rest,
      // the entries with a one-character key and a comma are kept; the blank line, "X" without a
      // comma and "XY,bad" with a two-character key are to be dropped.
      WriteFile(dir_ + "/NWORK/MAIN.MNU",
                "Main, menu\r\nM,Messages,MENU\r\n\r\nX\r\nXY,bad\r\nG,Goodbye\r\n");
      // The lower-case file name and the entry with nothing after its comma are both deliberate
      // cases: "A," has to become "A,A,".
      WriteFile(dir_ + "/NWORK/sysop.mnu", "Sysop\r\nA,\r\n");
    }
  }
  std::string dir_, mwork_;
};

TEST_F(Up4xTo50Test, ConvertsOnceAndThenLeavesEverythingAlone) {
  Build(true);
  RunResult run = RunProgram("up4xto50", dir_);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const auto system = Records<sysdat1>(ReadFile(dir_ + "/SYSDAT1.DAT"));
  EXPECT_EQ(+system[0].version_major, 5);
  EXPECT_EQ(+system[0].version_minor, 0);
  EXPECT_EQ(+system[0].set171, 77);
  EXPECT_EQ(TextOf(system[0].bbsname), "Test BBS");

  const std::string ptr = ReadFile(mwork_ + "/M0001.PTR");
  ASSERT_EQ(ptr.size(), 2 * sizeof(messptr));
  const auto headers = Records<messptr>(ptr);
  EXPECT_EQ(+headers[1].offset, 40);
  EXPECT_EQ(+headers[1].number, 2);
  // The field is new in the 5.0 header and must be all zeros, not left-over memory.
  EXPECT_EQ(std::string(headers[1].attached, 81), std::string(81, '\0'));
  EXPECT_EQ(ReadFile(mwork_ + "/M0002.PTR"), "");

  const auto areas = Records<farea>(ReadFile(mwork_ + "/FAREA.DAT"));
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(TextOf(areas[0].name), "One");
  EXPECT_EQ(TextOf(areas[1].listpath), "C:\\LIST");

  // Each entry gets its key once more in front: "M,Messages,MENU" turns into "M,M,Messages,MENU".
  EXPECT_EQ(ReadFile(dir_ + "/NWORK/MAIN.MNU"), "Main, menu\r\nM,M,Messages,MENU\r\nG,G,Goodbye\r\n");
  EXPECT_EQ(ReadFile(dir_ + "/NWORK/sysop.mnu"), "Sysop\r\nA,A,\r\n");
  EXPECT_FALSE(FileExists(dir_ + "/NWORK/MAIN.BAK"));
  // Menu names are printed in capitals, also for sysop.mnu, whose name on disk stays in lower
  // case.
  EXPECT_TRUE(Contains(run.out, "4. Converting node 1's MNU files.\n"
                                "    Converting MAIN.MNU.\n"
                                "    Converting SYSOP.MNU.\n\n"
                                "Conversion completed.\n"))
      << run.out;

  // Snapshots of the converted files. A second run has to leave these bytes alone, because
  // repeating the work would double the menu keys.
  const std::string sysdat = ReadFile(dir_ + "/SYSDAT1.DAT");
  const std::string menu = ReadFile(dir_ + "/NWORK/MAIN.MNU");
  const std::string farea_bytes = ReadFile(mwork_ + "/FAREA.DAT");
  run = RunProgram("up4xto50", dir_);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "already release 5.0; nothing to do")) << run.out;
  EXPECT_EQ(ReadFile(dir_ + "/SYSDAT1.DAT"), sysdat);
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.PTR"), ptr);
  EXPECT_EQ(ReadFile(mwork_ + "/FAREA.DAT"), farea_bytes);
  EXPECT_EQ(ReadFile(dir_ + "/NWORK/MAIN.MNU"), menu);
}

// Whatever the release finding says (here a stray header file in the 4.x
// layout, beyond the conferences MCONF.DAT counts, beside a converted
// installation), a menu whose entries all repeat their key is converted
// already and left as it is: a rerun never doubles a key again.
TEST_F(Up4xTo50Test, AMenuInThe50FormIsNeverConvertedAgain) {
  Build(true);
  ASSERT_EQ(RunProgram("up4xto50", dir_).status, 0);
  const std::string main_menu = ReadFile(dir_ + "/NWORK/MAIN.MNU");
  const std::string sysop_menu = ReadFile(dir_ + "/NWORK/sysop.mnu");
  ASSERT_EQ(main_menu, "Main, menu\r\nM,M,Messages,MENU\r\nG,G,Goodbye\r\n");
  WriteFile(mwork_ + "/M0009.PTR", Bytes(Header33(1, 0)));

  for (int run_number = 0; run_number < 2; ++run_number) {
    const RunResult run = RunProgram("up4xto50", dir_);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir_ + "/NWORK/MAIN.MNU"), main_menu);
    EXPECT_EQ(ReadFile(dir_ + "/NWORK/sysop.mnu"), sysop_menu);
    // Either message will do, as the point is that the menu bytes stay the same, whichever way the
    // run comes to leave them alone.
    EXPECT_TRUE(Contains(run.out, "    MAIN.MNU is in the 5.0 form already.\n") ||
                Contains(run.out, "nothing to do"))
        << run.out;
  }
}

// A node without a menu directory is no error: the step prints its title and the run ends with
// status 0.
TEST_F(Up4xTo50Test, WithoutNworkTheMenuStepOnlyPrints) {
  Build(false);
  const RunResult run = RunProgram("up4xto50", dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "4. Converting node 1's MNU files.\n\n")) << run.out;
}

TEST_F(Up4xTo50Test, AFullDiskKeepsTheOldHeaders) {
  Build(false);
  std::string ptr;
  // A hundred headers make the new header file outgrow the space given to the run. The offsets 0
  // to 99 are arbitrary.
  for (int i = 0; i < 100; ++i) ptr += Bytes(Header33(i + 1, i));
  WriteFile(mwork_ + "/M0001.PTR", ptr);
  const RunResult run = RunProgram("up4xto50", dir_, 20000);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.PTR"), ptr);
  EXPECT_FALSE(FileExists(mwork_ + "/M0001.PBR"));
}

TEST_F(Up4xTo50Test, AStoppedRunKeepsTheVersionAndANewRunFinishes) {
  Build(true);
  const std::string farea_before = ReadFile(mwork_ + "/FAREA.DAT");
  const std::string menu_before = ReadFile(dir_ + "/NWORK/MAIN.MNU");
  const std::string fixed = Bytes(Header33(1, 0));
  // 100 bytes are not a whole header, so conference 2 fails after conference 1 has been converted.
  WriteFile(mwork_ + "/M0002.PTR", fixed.substr(0, 100));  // cut short
  RunResult run = RunProgram("up4xto50", dir_);
  EXPECT_EQ(run.status, 1);
  // The version words must be written last. If they said 5.0 after a stopped run, the next one
  // would report nothing to do and leave the rest unconverted. File areas and menus come after the
  // message headers and are therefore still in their old form.
  EXPECT_TRUE(Contains(run.err, "SYSDAT1.DAT keeps its data version")) << run.err;
  EXPECT_EQ(+Records<sysdat1>(ReadFile(dir_ + "/SYSDAT1.DAT"))[0].version_major, 4);
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.PTR").size(), 2 * sizeof(messptr));
  EXPECT_EQ(ReadFile(mwork_ + "/FAREA.DAT"), farea_before);
  EXPECT_EQ(ReadFile(dir_ + "/NWORK/MAIN.MNU"), menu_before);

  WriteFile(mwork_ + "/M0002.PTR", fixed);
  run = RunProgram("up4xto50", dir_);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "    Converting 1 of 2 message conferences.\n"
                                "        Already in the 5.0 layout.\n"))
      << run.out;
  // The same files as one run on the repaired installation.
  const std::string stopped_dir = dir_;
  // Both paths are switched to a second installation, because Build and the lines below work on
  // dir_ and mwork_. The first one stays reachable through stopped_dir.
  dir_ = MakeTempDir("UninterruptedRun");
  mwork_ = dir_ + "/MWORK";
  Build(true);
  WriteFile(mwork_ + "/M0002.PTR", fixed);
  ASSERT_EQ(RunProgram("up4xto50", dir_).status, 0);
  for (const char* file : {"/SYSDAT1.DAT", "/MWORK/M0001.PTR", "/MWORK/M0002.PTR",
                           "/MWORK/FAREA.DAT", "/NWORK/MAIN.MNU", "/NWORK/sysop.mnu"}) {
    // Compares whole files, so an interrupted and resumed conversion must give the same bytes as
    // one that ran through.
    EXPECT_EQ(ReadFile(stopped_dir + file), ReadFile(dir_ + file)) << file;
  }
}

TEST_F(Up4xTo50Test, ASystemRecordThatCannotBeWrittenStopsEverything) {
  Build(true);
  std::filesystem::remove(dir_ + "/SYSDAT1.DAT");
  // A directory in the file's place makes writing fail even for a privileged user, for whom
  // permission bits would not help.
  std::filesystem::create_directory(dir_ + "/SYSDAT1.DAT");  // opens for reading only
  const std::string ptr = ReadFile(mwork_ + "/M0001.PTR");
  const RunResult run = RunProgram("up4xto50", dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "SYSDAT1.DAT is shorter than its 256-byte record")) << run.err;
  // The system record is written last but has to be checked first: with a bad one, no header file
  // may be touched.
  EXPECT_EQ(ReadFile(mwork_ + "/M0001.PTR"), ptr);
  EXPECT_EQ(ReadFile(dir_ + "/NWORK/MAIN.MNU").substr(0, 14), "Main, menu\r\nM,");
}

// ---- the chain -------------------------------------------------------------------------

// Texts of a 2.1 message base, each up to and including its last line's NUL.
Texts Texts21(const std::string& mwork) {
  Texts texts;
  const std::size_t conferences = ReadFile(mwork + "/MCONF.DAT").size() / sizeof(omessconf);
  for (std::size_t c = 1; c <= conferences; ++c) {
    char name[32];
    std::snprintf(name, sizeof name, "/M%04zu.", c);
    const std::string txt = ReadFile(mwork + name + "TXT");
    for (const omessptr& header : Records<omessptr>(ReadFile(mwork + name + "PTR"))) {
      // The search finds the NUL of the last line, directly followed by the one that ends the
      // text. Adding 1 to the length keeps the first of them: a text at offset 6 with the pair at
      // 22 gives 17 bytes. The 5.0 texts keep that NUL too, so the two maps can be equal.
      const std::size_t end = txt.find("\0\0"s, header.offset);
      texts[static_cast<int>(c)][std::int32_t{header.number}] =
          txt.substr(header.offset, end - header.offset + 1);
    }
  }
  return texts;
}

TEST(ConverterChain, Release21To50KeepsEveryMessageText) {
  const std::string bin = ORVBBS_BIN;
  if (!FileExists(bin + "/mksample")) GTEST_SKIP() << "mksample not built";
  const std::string root = MakeTempDir("chain");
  const std::string dir = root + "/BBS";
  // The same drive setting goes to mksample and to each program after it, so that they agree on
  // where drive C lies. The installation directory is below that root.
  const std::string drive = "ORVBBS_DRIVE_C=" + root;
  const std::string sample = bin + "/mksample " + dir +
                             " --release 2.1 --seed 7 --conferences 6 --messages 300 --users 12"
                             " --areas 3 >/dev/null";
  ASSERT_EQ(std::system(("env " + drive + " " + sample).c_str()), 0);
  // Must be read before the first converter runs, since the conversion replaces these files in
  // place.
  const Texts before = Texts21(dir + "/MWORK");
  // An empty sample would make the comparison below succeed without testing anything.
  ASSERT_FALSE(before.empty());

  // The order is fixed, as each program reads the layout its predecessor leaves behind. ASSERT
  // ends the test at the first failure, so that a later program does not run on a half-converted
  // installation.
  for (const char* program : {"up21to30", "up33to40", "up4xto50"}) {
    const RunResult run = RunProgram(program, dir, 0, {drive});
    ASSERT_EQ(run.status, 0) << program << "\n" << run.out << run.err;
  }
  const int conferences =
      static_cast<int>(ReadFile(dir + "/MWORK/MCONF.DAT").size() / sizeof(messconf));
  // Map equality covers conference numbers, message numbers and text bytes together, so a lost,
  // added or renumbered message fails here as well.
  EXPECT_EQ(Texts50(dir + "/MWORK", conferences), before);
  EXPECT_FALSE(FileExists(dir + "/MWORK/M0001.LMR"));
  EXPECT_TRUE(FileExists(dir + "/MWORK/USERS.SUP"));

  // The checks on the three converters have been made by this point; a missing packer skips just
  // the rest.
  if (!FileExists(bin + "/orvpack")) GTEST_SKIP() << "orvpack not built";
  // Leaks of the packer's own screen are its tests' business, not this chain's.
  const RunResult pack = RunProgram("orvpack", dir, 0, {drive, "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  const Texts packed = Texts50(dir + "/MWORK", conferences);
  // Counts the texts that survive packing. With an empty result the loops would check nothing, and
  // the test below would be the one to fail.
  std::size_t kept = 0;
  for (const auto& [conference, messages] : packed) {
    for (const auto& [number, text] : messages) {
      ++kept;
      // The packer may renumber; a text is found among the conference's 2.1 texts.
      bool found = false;
      // The search goes one way, from packed to old texts, so a message that the packer removed is
      // no failure. A conference unknown to the 2.1 base makes at() throw, which fails the test.
      for (const auto& [old_number, old_text] : before.at(conference)) found |= old_text == text;
      EXPECT_TRUE(found) << "conference " << conference << " message " << number;
    }
  }
  EXPECT_GT(kept, 0u);
}

}  // namespace
