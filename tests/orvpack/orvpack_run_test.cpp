// End-to-end runs of orvpack on small installations: the removal rules,
// the copy, backups, renumbering, the report and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstddef>
#include <filesystem>
#include <map>
#include <random>
#include <string_view>

#include "dos/dos.h"
#include "dos/shared_stream.h"
#include "fixture.h"
#include "records/text.h"

namespace {

// Runs the built orvpack program on small installations that the fixture writes to disk, then
// checks the exit status, the printed text and the files left behind. A test fills TestConference
// and TestMessage values, lets TestInstallation write them out, calls Run, and reads the records
// back with Headers, Indexes, Conference and LastRead. Subjects are numbered from 0 in file order,
// so a list of subjects shows which messages survived. Whatever a test compares with must be read
// before Run, which rewrites the files in place. Later tests plant leftover work files, read a
// dump of the screen, or hold a file open as a second program would.
std::vector<std::string> Subjects(const std::vector<messptr>& headers) {
  std::vector<std::string> subjects;
  for (const messptr& h : headers) subjects.emplace_back(TextOf(h.subject));
  return subjects;
}

// The cutoff day itself is kept: March 1 is exactly 30 days before March 31 and stays, while
// February 28 is 31 days back and goes. The message of February 1 is older still but is marked
// permanent.
TEST(Run, ThirtyDayCutoffOnMarch31) {
  TestConference c;
  c.days = 30;
  c.messages = {{.date = "02/28/93"}, {.date = "03/01/93"}, {.date = "02/01/93", .perm = true}};
  TestInstallation bbs({c});
  const RunResult run = bbs.Run("", "faketime '1993-03-31 12:00:00'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Subjects(bbs.Headers(1)), (std::vector<std::string>{"Subject 1", "Subject 2"}));
  // The report: a heading line, the column headings, the conferences, the totals.
  const std::string heading = run.out.substr(0, run.out.find('\n') + 1);
  // The seconds are left out of the comparison, because the clock may have moved on by the time
  // the heading is printed.
  EXPECT_TRUE(heading.starts_with("orvpack 5.0, 1993-03-31 12:00:")) << heading;
  EXPECT_NE(heading.find(", main directory /"), std::string::npos) << heading;
  EXPECT_TRUE(heading.ends_with(", arguments: (none)\n")) << heading;
  const std::string report = run.out.substr(heading.size());
  // The 264 bytes are one removed message: a header of 239, an index record of 16 and a text
  // record of 9.
  const std::string ending = "Attachments deleted: 0; bytes freed: 264; run took ";
  // The comparison stops before the run time, which differs from run to run. If the ending is
  // missing, find returns npos and the sum wraps to one less than the ending's length, so the
  // shortened report still fails to match.
  EXPECT_EQ(report.substr(0, report.find(ending) + ending.size()),
            "     Conference                               Removed   Saved   Total\n"
            "0001 Test conference                                1       2       3\n"
            "     Total                                          1       2       3\n" + ending);
  EXPECT_TRUE(report.ends_with(" s.\n")) << report;
}

// The report ends with what the run gave back: the attachments deleted and
// the bytes that the conferences' files, their backups and those
// attachments no longer take (or how much MWORK grew when backups are kept).
TEST(Run, ReportEndsWithTheAttachmentsDeletedAndTheBytesFreed) {
  // Without backups the run frees 239 + 16 + 9 bytes of records plus the attachment's 100, which
  // is 364. With backups the old 792 bytes stay on disk beside new files of 528 bytes, so the
  // directory grows by 528 less the 100 of the attachment: 428.
  struct Case {
    bool backup;
    const char* ending;
  };
  // Three headers (239 bytes), index records (16) and texts (9) before; one
  // removed, with an attachment of 100 bytes.
  const Case cases[] = {
      {false, "Attachments deleted: 1; bytes freed: 364; run took "},
      {true, "Attachments deleted: 1; bytes freed: none (MWORK grew by 428 bytes, backups kept); "
             "run took "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    TestConference conference;
    conference.backup = c.backup;
    conference.messages = {{.deleted = true, .attached = "A.ZIP"}, {}, {}};
    TestInstallation bbs({conference});
    WriteBytes(bbs.Work("A.ZIP"), std::string(100, 'z'));
    const RunResult run = bbs.Run("");
    ASSERT_EQ(run.status, 0) << run.err;
    // The search starts before the final newline, so it finds the end of the last line but one. If
    // there is no such line, npos + 1 is 0 and the whole output is taken.
    const std::size_t ending = run.out.rfind('\n', run.out.size() - 2) + 1;
    EXPECT_TRUE(run.out.substr(ending).starts_with(c.ending)) << run.out;
  }
}

TEST(Run, ReportIsInTheUsersCharacterSetAndTheDataKeepsItsBytes) {
  // A hex escape takes in as many hex digits as follow it. Here a letter beyond f, a backslash or
  // the closing quote ends each one, so the literal needs no splitting.
  const std::string description = "G\x82n\x82ral \xB0\xCD";  // "Général ░═" in code page 437
  struct Case {
    const char* env;
    std::string shown;
  };
  // An empty LC_ALL counts as unset, which lets LANG decide in the second case. The last two cases
  // set ORVBBS_CHARSET against the locale and expect the variable to win.
  const Case cases[] = {
      {"LC_ALL=C.UTF-8", "Général ░═"},
      {"LANG=C.UTF-8 LC_ALL=", "Général ░═"},
      {"LC_ALL=C", description},
      {"LC_ALL=POSIX", description},
      {"LC_ALL=C.UTF-8 ORVBBS_CHARSET=cp437", description},
      {"LC_ALL=C ORVBBS_CHARSET=utf-8", "Général ░═"},
  };
  for (const Case& c : cases) {
    TestConference conference;
    conference.desc = description;
    TestInstallation bbs({conference});
    const RunResult run = bbs.Run("", "", c.env);
    ASSERT_EQ(run.status, 0) << c.env << run.err;
    // The space after the name belongs to the search: it shows that the name ends there, with no
    // stray bytes left from a conversion.
    EXPECT_NE(run.out.find("0001 " + c.shown + " "), std::string::npos) << c.env << run.out;
    // The conversion is for display. The record in MCONF.DAT must still hold the code page bytes,
    // whatever the environment said.
    EXPECT_EQ(TextOf(bbs.Conference(1).desc), description) << c.env;
  }
}

TEST(Run, NoAgeLimitKeepsEveryDateEvenFromTwoThousandFive) {
  TestConference c;
  // No days value is set, so age removes nothing. The two-digit years lie on both sides of 80, and
  // the clock stands at 2024, where a misread century or a default limit would cost messages.
  c.messages = {{.date = "01/01/80"}, {.date = "07/04/05"}, {.date = "12/31/79"}};
  TestInstallation bbs({c});
  ASSERT_EQ(bbs.Run("", "faketime '2024-06-01 12:00:00'").status, 0);
  EXPECT_EQ(bbs.Headers(1).size(), 3u);
}

TEST(Run, DeletedPermanentAndPrivateWithAndWithoutP) {
  TestConference c;
  // Subject 0 goes in both runs. The permanent mark outweighs deletion (1) and also /p (3).
  // Subject 2, private and received, is the one message that /p adds to the removals; subject 4 is
  // private but not received, so it stays.
  c.messages = {{.deleted = true},
                {.deleted = true, .perm = true},
                {.priv = true, .received = true},
                {.perm = true, .priv = true, .received = true},
                {.priv = true}};
  {
    TestInstallation bbs({c});
    ASSERT_EQ(bbs.Run("").status, 0);
    EXPECT_EQ(Subjects(bbs.Headers(1)),
              (std::vector<std::string>{"Subject 1", "Subject 2", "Subject 3", "Subject 4"}));
  }
  {
    // A second installation is needed because the first run has already rewritten its files.
    TestInstallation bbs({c});
    ASSERT_EQ(bbs.Run("/p").status, 0);
    EXPECT_EQ(Subjects(bbs.Headers(1)),
              (std::vector<std::string>{"Subject 1", "Subject 3", "Subject 4"}));
  }
}

TEST(Run, KeptMessagesAreCopiedWithNewOffsetsAndTextsVerbatim) {
  TestConference c;
  std::string lzss(1200, '\0');
  // Multiplying by 7 and cutting to a byte runs through all 256 values, zero and line ends
  // included. A copy that treated the record as text, or tried to unpack it because of method 1,
  // would change it.
  for (std::size_t i = 0; i < lzss.size(); ++i) lzss[i] = static_cast<char>(i * 7);
  const std::string huge(40100, 'x');    // length word above 39998
  const std::string negative(33000, 'y');  // length word negative as signed 16-bit
  c.messages = {{.deleted = true, .text = "gone"},
                {.text = lzss, .method = 1},
                {.text = huge},
                {.deleted = true, .text = "gone too"},
                {.text = negative}};
  TestInstallation bbs({c});
  const std::vector<messptr> before = bbs.Headers(1);
  const std::vector<messidx> index_before = bbs.Indexes(1);
  ASSERT_EQ(bbs.Run("").status, 0);
  const std::vector<messptr> after = bbs.Headers(1);
  ASSERT_EQ(after.size(), 3u);
  // A text record is its data plus 4 bytes, so the kept texts start at 0, 1204 and 1204 + 40104 =
  // 41308. Read as a signed 16-bit number, the length 40100 would be -25436 and these sums would
  // go wrong. The unary plus hands EXPECT_EQ a plain value instead of a reference into a record of
  // 239 bytes, whose fields need not be aligned.
  EXPECT_EQ(+after[0].offset, 0);
  EXPECT_EQ(+after[1].offset, 1204);
  EXPECT_EQ(+after[2].offset, 1204 + 40104);
  EXPECT_EQ(bbs.TextRecord(1, after[0].offset), TextRecordBytes(lzss, 1));
  EXPECT_EQ(bbs.TextRecord(1, after[1].offset), TextRecordBytes(huge, 0));
  EXPECT_EQ(bbs.TextRecord(1, after[2].offset), TextRecordBytes(negative, 0));
  EXPECT_EQ(ReadBytes(bbs.Work("M0001.TXT")).size(), 1204u + 40104 + 33004);
  // Apart from the offset, headers and index records stay byte for byte.
  for (const auto& [old_pos, new_pos] : {std::pair{1, 0}, {2, 1}, {4, 2}}) {
    // The old header with the new offset put in is the full expectation, so memcmp also catches a
    // change in a field that no other check names. The pairs map old positions 1, 2 and 4 to new
    // positions 0, 1 and 2.
    messptr expected = before[old_pos];
    expected.offset = after[new_pos].offset;
    EXPECT_EQ(std::memcmp(&expected, &after[new_pos], sizeof expected), 0);
    EXPECT_EQ(std::memcmp(&index_before[old_pos], &bbs.Indexes(1)[new_pos], sizeof(messidx)), 0);
  }
}

// Megabytes of kept messages: short runs of texts among removed ones, one
// long run, and so many headers that the new files fill block after block.
// The new files are exactly the kept records, each text at its new offset.
TEST(Run, ManyBlocksOfKeptMessagesAreTheKeptRecordsByteForByte) {
  TestConference c;
  // The fixed seed gives the same messages on every run, so a failure can be repeated.
  std::mt19937 random(5);
  for (int k = 0; k < 9000; ++k) {
    std::string text(1 + random() % 1500, '\0');
    for (char& ch : text) ch = static_cast<char>(random());
    // Up to 6000 every other message goes, which makes runs of one; 6000 to 6999 stay as one
    // unbroken run; after that every third goes, which makes runs of at most two.
    const bool long_run = k >= 6000 && k < 7000;
    const bool removed = !long_run && (k < 6000 ? k % 2 == 0 : k % 3 == 0);
    c.messages.push_back({.deleted = removed, .text = text});
  }
  TestInstallation bbs({c});
  const std::vector<messptr> headers = bbs.Headers(1);
  const std::vector<messidx> indexes = bbs.Indexes(1);
  ASSERT_EQ(bbs.Run("").status, 0);

  std::string expected_headers, expected_indexes, expected_texts;
  for (std::size_t k = 0; k < c.messages.size(); ++k) {
    if (c.messages[k].deleted) continue;
    messptr header = headers[k];
    // The offset is taken before this message's text is appended: the length so far is where the
    // text will start.
    header.offset = static_cast<std::int32_t>(expected_texts.size());
    expected_headers.append(reinterpret_cast<const char*>(&header), sizeof header);
    expected_indexes.append(reinterpret_cast<const char*>(&indexes[k]), sizeof(messidx));
    expected_texts += TextRecordBytes(c.messages[k].text, c.messages[k].method);
  }
  // Guards the test's own size. 3000 + 1000 + 1334 messages are kept, and 5334 headers of 239
  // bytes make 1274826 bytes, above the 1048576 asked for. With fewer messages the files might no
  // longer span several blocks.
  ASSERT_GT(expected_headers.size(), std::size_t{1} << 20);
  // The strings are compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary
  // data on a failure.
  EXPECT_TRUE(ReadBytes(bbs.Work("M0001.PTR")) == expected_headers);
  EXPECT_TRUE(ReadBytes(bbs.Work("M0001.IDX")) == expected_indexes);
  EXPECT_TRUE(ReadBytes(bbs.Work("M0001.TXT")) == expected_texts);
}

TEST(Run, PlainAttachmentsOfRemovedMessagesAreDeleted) {
  TestConference c;
  c.messages = {{.deleted = true, .attached = "FILE.ZIP"},
                {.deleted = true, .attached = "..\\SYSDAT1.DAT"},
                {.attached = "KEEP.ZIP"}};
  TestInstallation bbs({c});
  WriteBytes(bbs.Work("FILE.ZIP"), "zip");
  WriteBytes(bbs.Work("KEEP.ZIP"), "zip");
  ASSERT_EQ(bbs.Run("").status, 0);
  EXPECT_EQ(ReadBytes(bbs.Work("FILE.ZIP")), "");
  // The empty read above would also fit a file that was emptied but is still there; this check
  // rules that out.
  EXPECT_FALSE(std::filesystem::exists(bbs.Work("FILE.ZIP")));
  EXPECT_TRUE(std::filesystem::exists(bbs.Work("KEEP.ZIP")));
  EXPECT_TRUE(std::filesystem::exists(bbs.dir() + "/SYSDAT1.DAT"));
}

TEST(Run, BackupsOnAndOffAndExactlyTheFilesTheBbsExpects) {
  TestConference with_backup;
  with_backup.backup = true;
  with_backup.messages = {{.deleted = true}, {}};
  TestConference without_backup = with_backup;
  without_backup.backup = false;
  TestConference empty;
  TestConference missing;
  missing.files = false;
  // The order sets the numbers: conference 1 keeps backups, 2 does not, 3 has empty files and 4
  // has none. The list below therefore has PBR, IBX and TBT for conference 1 alone, and no M0004
  // name.
  TestInstallation bbs({with_backup, without_backup, empty, missing});
  const std::string ptr = ReadBytes(bbs.Work("M0001.PTR"));
  const std::string idx = ReadBytes(bbs.Work("M0001.IDX"));
  const std::string txt = ReadBytes(bbs.Work("M0001.TXT"));
  const RunResult run = bbs.Run("");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(bbs.Work("M0001.PBR")), ptr);
  EXPECT_EQ(ReadBytes(bbs.Work("M0001.IBX")), idx);
  EXPECT_EQ(ReadBytes(bbs.Work("M0001.TBT")), txt);
  EXPECT_EQ(bbs.WorkFiles(),
            (std::vector<std::string>{"FAREA.DAT", "M0001.IBX", "M0001.IDX", "M0001.PBR",
                                      "M0001.PTR", "M0001.TBT", "M0001.TXT", "M0002.IDX",
                                      "M0002.PTR", "M0002.TXT", "M0003.IDX", "M0003.PTR",
                                      "M0003.TXT", "MCONF.DA$", "MCONF.DAT", "USERS.DAT",
                                      "USERS.IDX", "USERS.SUP"}));
  EXPECT_EQ(ReadBytes(bbs.Work("M0003.PTR")), "");
  // This run does not renumber, so MCONF.DAT is unchanged and its copy must be identical.
  EXPECT_EQ(ReadBytes(bbs.Work("MCONF.DA$")), ReadBytes(bbs.Work("MCONF.DAT")));
  // Conference 4 has no files: nothing is reported for it.
  EXPECT_EQ(run.out.find("0004"), std::string::npos);
  EXPECT_NE(run.out.find("0003 Test conference                                0       0       0\n"),
            std::string::npos);
}

TEST(Run, RenumberingRepairsLinksSetsHighestAndResetsOnlyThatConference) {
  TestConference first;
  first.messages = {{.number = 5},
                    {.number = 9},  // thread flag off: replies to it are still linked
                    {.deleted = true, .number = 10, .origin = 9},
                    {.deleted = true, .number = 11, .origin = 10},
                    {.number = 12, .origin = 9},
                    {.number = 13, .origin = 11},  // answered 11, removed: its ancestor 9
                    {.deleted = true, .number = 14},
                    {.number = 15, .origin = 14},  // no kept ancestor
                    {.number = 16, .origin = 17},  // answers a later message
                    {.number = 17, .origin = 3, .index_origin = 9}};  // 3 is no message here
  TestConference second;
  second.messages = {{.number = 40}};
  TestInstallation bbs({first, second}, 4);
  ASSERT_EQ(bbs.Run("/c:1 /r").status, 0);
  const std::vector<messptr> headers = bbs.Headers(1);
  const std::vector<messidx> indexes = bbs.Indexes(1);
  ASSERT_EQ(headers.size(), 7u);
  // The kept old numbers 5, 9, 12, 13, 15, 16 and 17 become 1 to 7. Old 13 answered 11, which
  // leads through 10 to 9, now 2. Old 16 answered 17, now 7, so links forward must work too. Old
  // 17 gets 0 in both files, although its index record said 9: the header's origin decides.
  const std::int32_t origins[] = {0, 0, 2, 2, 0, 7, 0};
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(+headers[k].number, k + 1);
    EXPECT_EQ(+indexes[k].number, k + 1);
    EXPECT_EQ(+headers[k].origin, origins[k]);
    EXPECT_EQ(+indexes[k].origin, origins[k]);
  }
  EXPECT_EQ(+bbs.Conference(1).highest, 7);
  // Conference 2 was outside /c:1, so it keeps the value the fixture gave it, even though its one
  // message has number 40.
  EXPECT_EQ(+bbs.Conference(2).highest, 1);
  EXPECT_EQ(+bbs.Headers(2)[0].number, 40);
  for (int user = 1; user <= 4; ++user) {
    const std::vector<messlmr> lmr = bbs.LastRead(user);
    // Only the pointer of the packed conference is reset. The other fields of the same entry, and
    // the entry of conference 2, must come through unchanged.
    EXPECT_EQ(+lmr[0].lmsgread, 0);
    EXPECT_EQ(+lmr[0].queue, 1);
    EXPECT_EQ(+lmr[0].priv, 2);
    EXPECT_EQ(+lmr[0].waiting, user);
    EXPECT_EQ(+lmr[1].lmsgread, 102);
  }
}

// What a header says apart from its place in the files: the part before
// `offset` and the attachment, and its text record.
std::string Identity(const messptr& header, const std::string& texts) {
  std::uint16_t length = 0;
  // The length is copied out bytewise because a text record can start at an odd address, and into
  // an unsigned type so that lengths above 32767 stay positive. The offset must lie inside the
  // texts. Messages can be matched across a renumbering only while the fields it changes lie at or
  // after offset in the header.
  std::memcpy(&length, texts.data() + header.offset, 2);
  return std::string(reinterpret_cast<const char*>(&header), offsetof(messptr, offset)) +
         std::string(TextOf(header.attached)) + '|' +
         texts.substr(static_cast<std::size_t>(header.offset), std::size_t{length} + 4);
}

// A sample installation as a sysop has it: every reply still answers the
// message it answered, under its new number, or that message's nearest kept
// ancestor; no link is left with a number that a later message will get.
TEST(Run, RenumberingASampleKeepsWhatEveryReplyAnswers) {
  TestInstallation bbs({});
  // The fixture's directory is removed so that mksample builds the installation from nothing at
  // the same path.
  std::filesystem::remove_all(bbs.dir());
  const std::string make = "ORVBBS_DRIVE_C='" +
                           std::filesystem::path(bbs.dir()).parent_path().string() + "' " ORVBBS_BIN
                           "/mksample '" + bbs.dir() + "' --conferences 8 --messages 2000 >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<std::vector<messptr>> before;
  std::vector<std::string> old_texts;
  for (int c = 1; c <= 8; ++c) {
    before.push_back(bbs.Headers(c));
    old_texts.push_back(ReadBytes(bbs.Work(TestInstallation::ConferenceFile(c, "TXT"))));
  }
  const RunResult run = bbs.Run("/R");
  ASSERT_EQ(run.status, 0) << run.err;

  int replies_to_removed = 0;
  for (int c = 1; c <= 8; ++c) {
    SCOPED_TRACE(c);
    const std::vector<messptr>& old = before[static_cast<std::size_t>(c - 1)];
    const std::vector<messptr> headers = bbs.Headers(c);
    const std::vector<messidx> indexes = bbs.Indexes(c);
    const std::string texts = ReadBytes(bbs.Work(TestInstallation::ConferenceFile(c, "TXT")));
    const std::string& old_texts_of_c = old_texts[static_cast<std::size_t>(c - 1)];
    ASSERT_EQ(headers.size(), indexes.size());
    // Each kept message's old position: the kept ones stay in file order.
    std::vector<std::int32_t> new_number(old.size(), 0);
    std::map<std::int32_t, std::size_t> position_of;
    std::size_t p = 0;
    // Both lists are walked once, side by side. Advancing p along with j keeps two equal messages
    // from being matched to the same old one, and old messages that are passed over keep new
    // number 0, which means removed.
    for (std::size_t j = 0; j < headers.size(); ++j, ++p) {
      const std::string identity = Identity(headers[j], texts);
      while (p < old.size() && Identity(old[p], old_texts_of_c) != identity) ++p;
      // It must stop the test, not just note a failure, because p is used as an index on the next
      // line.
      ASSERT_LT(p, old.size()) << "message " << j + 1 << " is not one of the old ones";
      new_number[p] = static_cast<std::int32_t>(j + 1);
    }
    for (std::size_t q = 0; q < old.size(); ++q) position_of[+old[q].number] = q;
    for (std::size_t q = 0, j = 0; q < old.size(); ++q) {
      if (new_number[q] == 0) continue;
      // The answered message, or its nearest kept ancestor.
      std::int32_t answered = old[q].origin;
      std::int32_t expected = 0;
      // Follows the old links upward until a kept message turns up, a link is 0, or its number is
      // not in the conference. The step limit ends the walk should the links form a circle; the
      // expected origin is then 0.
      for (int steps = 0; answered > 0 && position_of.contains(answered) && steps < 2000; ++steps) {
        const std::size_t at = position_of[answered];
        if (new_number[at] != 0) {
          expected = new_number[at];
          break;
        }
        // Counted on the first step alone, so a reply counts once however long its chain of
        // removed ancestors is.
        if (steps == 0) ++replies_to_removed;
        answered = old[at].origin;
      }
      EXPECT_EQ(+headers[j].origin, expected) << "old message " << old[q].number;
      EXPECT_EQ(+indexes[j].origin, expected) << "old message " << old[q].number;
      ++j;
    }
  }
  // Without a single reply to a removed message, the walk above would have proved nothing about
  // ancestors.
  EXPECT_GT(replies_to_removed, 0);  // the sample has them
}

// Sets one user's last-read pointer of one conference in USERS.SUP (the
// fixture's records hold one entry per conference and no file areas).
void SetLastRead(const TestInstallation& bbs, int user, int conference, std::int32_t value) {
  std::string sup = ReadBytes(bbs.Work("USERS.SUP"));
  // User and conference count from 1 and must exist in the file. With two conferences and entries
  // of 10 bytes, user 2's pointer for conference 1 is in entry (2 - 1) * 2 + 0 = 2, which starts
  // at byte 20.
  const std::size_t at = static_cast<std::size_t>((user - 1) * bbs.conferences() + conference - 1) *
                             sizeof(messlmr) + offsetof(messlmr, lmsgread);
  std::memcpy(sup.data() + at, &value, sizeof value);
  WriteBytes(bbs.Work("USERS.SUP"), sup);
}

// Kept old numbers 5, 9, 12 (10 removed) become 1, 2, 3; each user's pointer
// goes to the new number of the last kept message at or below it.
TEST(Run, KeepLastReadMapsEachPointerToTheLastKeptMessageAtOrBelowIt) {
  TestConference first;
  first.messages = {{.number = 5}, {.number = 9}, {.deleted = true, .number = 10}, {.number = 12}};
  TestConference second;
  second.messages = {{.number = 40}};
  // The values cover the edges: 4 lies below the first kept number and becomes 0, 10 was removed
  // and falls back to 9, now 2, and 300 lies beyond the end and becomes the last number, 3.
  const std::int32_t before[] = {0, 4, 9, 10, 12, 300};
  const std::int32_t after[] = {0, 0, 2, 2, 3, 3};
  TestInstallation bbs({first, second}, 6);
  for (int user = 1; user <= 6; ++user) SetLastRead(bbs, user, 1, before[user - 1]);

  const RunResult run = bbs.Run("/C:1 /R --keep-last-read");
  ASSERT_EQ(run.status, 0) << run.err;
  for (int user = 1; user <= 6; ++user) {
    const std::vector<messlmr> lmr = bbs.LastRead(user);
    EXPECT_EQ(+lmr[0].lmsgread, after[user - 1]) << user;
    EXPECT_EQ(+lmr[0].waiting, user);
    EXPECT_EQ(+lmr[1].lmsgread, 102);  // conference 2 was not packed
  }
  EXPECT_EQ(+bbs.Conference(1).highest, 3);

  // Run again: the numbers are what they were, and so is every place.
  const std::string sup = ReadBytes(bbs.Work("USERS.SUP"));
  // The messages are now 1, 2 and 3, so mapping 0, 2 and 3 gives the same values again. Applying
  // the first run's list of old numbers a second time would lower them.
  ASSERT_EQ(bbs.Run("/C:1 /R --keep-last-read").status, 0);
  EXPECT_EQ(ReadBytes(bbs.Work("USERS.SUP")), sup);

  const RunResult alone = bbs.Run("--keep-last-read");
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("--keep-last-read goes with /R."), std::string::npos) << alone.err;
}

// The check value the pass's progress file holds for a user with one listed
// pointer: FNV-1a over the pointers as 32-bit words.
std::uint32_t PointerCheck(std::int32_t pointer) {
  // The exclusive or comes before the multiplication, and the unsigned product wraps modulo 2^32;
  // pointer 0, for example, gives 84696351. The result must match the program's own check bit for
  // bit, or the planted progress file would describe other pointers.
  return (2166136261u ^ static_cast<std::uint32_t>(pointer)) * 16777619u;
}

// A pass stopped inside a block of records (users 2 to 4), mapping kept old
// numbers 5, 9, 12 to 1, 2, 3: user 1, before the block, keeps its mapped
// place; in the block user 2 was written already, user 3 not yet, and a node
// set user 4's pointer since; user 5, after the block, is mapped. Mapping
// any of them twice would lower its place.
// MCONF.DAT emptied while a list was pending: the change has no entry in the
// records (which are 0 bytes long without conferences and file areas); it is
// said and dropped, and the run goes on to its next step.
TEST(Run, AListedConferenceBeyondAnEmptyMconfIsDropped) {
  TestInstallation bbs({}, 2);
  // This is a pending list in the program's own form, asking for a reset in a conference that no
  // longer exists.
  WriteBytes(bbs.Work("ORVPACK.LRD"), "conference 1 reset end\n");
  const RunResult run = bbs.Run("");
  // The status comes from the step after the list, which finds no conferences to pack. Both
  // messages being present shows that the list was dealt with first and did not end the run.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Conference 1 has no entry in USERS.SUP"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("MCONF.DAT has no conferences."), std::string::npos) << run.err;
  const std::vector<std::string> files = bbs.WorkFiles();
  EXPECT_EQ(std::count(files.begin(), files.end(), "ORVPACK.LRD"), 0);
}

TEST(Run, AnInterruptedKeepLastReadPassMapsEveryUserExactlyOnce) {
  TestConference first;
  first.messages = {{.number = 1}, {.number = 2}, {.number = 3}};
  TestInstallation bbs({first, TestConference{}}, 5);
  // Users 2 to 4 are judged by the two checks on their progress lines. User 2 holds 3, which fits
  // the check after mapping, so it stays; user 3 holds 5, which fits the check before, and becomes
  // 1; user 4 holds 7, which fits neither, and is left to the node. User 5 was not reached and
  // goes from 12 to 3. Mapping user 2 again would give 0, since 3 is below the first old number,
  // 5.
  const std::int32_t stored[] = {2, 3, 5, 7, 12};
  for (int user = 1; user <= 5; ++user) SetLastRead(bbs, user, 1, stored[user - 1]);
  WriteBytes(bbs.Work("ORVPACK.LRD"), "conference 1 keep 3 5 9 12 end\n");
  const auto check_line = [](std::int32_t before, std::int32_t after) {
    return std::to_string(PointerCheck(before)) + " " + std::to_string(PointerCheck(after)) + "\n";
  };
  WriteBytes(bbs.Work("ORVPACK.LRP"), "ORVPACK LAST-READ PROGRESS 1\nfirst 2\nconferences 1 1\nusers 3\n" +
                                          check_line(12, 3) + check_line(5, 1) +
                                          check_line(9, 2) + "END\n");

  // Only conference 2 is asked for, so changes to conference 1's pointers can come from nowhere
  // but the unfinished pass.
  const RunResult run = bbs.Run("/C:2");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::int32_t expected[] = {2, 3, 1, 7, 3};
  for (int user = 1; user <= 5; ++user) {
    EXPECT_EQ(+bbs.LastRead(user)[0].lmsgread, expected[user - 1]) << user;
  }
  const std::vector<std::string> files = bbs.WorkFiles();
  // Both files must go once the pass is complete; a list left behind would be applied to the new
  // numbers by the next run.
  EXPECT_EQ(std::count(files.begin(), files.end(), "ORVPACK.LRD"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), "ORVPACK.LRP"), 0);
}

TEST(Run, EmptyConferenceRenumberedGetsHighestZero) {
  TestConference c;
  TestInstallation bbs({c});
  ASSERT_EQ(bbs.Run("/R").status, 0);
  EXPECT_EQ(+bbs.Conference(1).highest, 0);
  EXPECT_EQ(+bbs.LastRead(1)[0].lmsgread, 0);
}

TEST(Run, ConferenceOfMoreThan32767MessagesIsCountedAndRenumberedWithoutWrapping) {
  TestConference c;
  c.messages.resize(40000);
  // Removing every eighth message from index 0 takes 5000 of the 40000. Both that total and the
  // 35000 left are above 32767, so a signed 16-bit counter would turn negative.
  for (std::size_t k = 0; k < c.messages.size(); k += 8) c.messages[k].deleted = true;
  c.messages[39001].thread = true;
  c.messages[39999].origin = 39002;
  TestInstallation bbs({c});
  const RunResult run = bbs.Run("/R");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("0001 Test conference                             5000   35000   40000\n"),
            std::string::npos)
      << run.out;
  const std::vector<messptr> headers = bbs.Headers(1);
  ASSERT_EQ(headers.size(), 35000u);
  EXPECT_EQ(+headers.back().number, 35000);
  // Message 39002 has index 39001. The removed indexes up to there are 0, 8 and so on to 39000,
  // which is 4876, and 39002 - 4876 = 34126.
  EXPECT_EQ(+headers.back().origin, 34126);  // message 39002 is the 34126th kept
  EXPECT_EQ(+bbs.Conference(1).highest, 35000);
}

// The screen as ORVBBS_SCREEN_DUMP leaves it: 25 lines of 80 cells.
std::vector<std::string> ScreenLines(const TestInstallation& bbs, const std::string& args) {
  const std::string dump = bbs.dir() + "/screen.txt";
  bbs.Run(args, "", "ORVBBS_SCREEN_DUMP='" + dump + "'");
  std::vector<std::string> lines;
  std::string text = ReadBytes(dump);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    // A last line without a newline is taken whole, and the position then moves to the end of the
    // text, which ends the loop.
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST(Screen, WindowBannerHeadingsConferenceAndTotals) {
  TestConference c;
  c.desc = "General Discussion";
  c.messages = {{.deleted = true}, {}, {}};
  TestConference last;
  last.desc = std::string(40, 'D');
  last.messages = {{}};
  // Eleven conferences with 1 removed and 2 saved, and a last one with 0 and 1, give totals of 11,
  // 23 and 34. The last name fills its column of 40. The window shows this conference directly
  // under the headings, with the earlier ones no longer visible.
  std::vector<TestConference> twelve(11, c);
  twelve.push_back(last);
  TestInstallation bbs12(twelve);
  const std::vector<std::string> lines = ScreenLines(bbs12, "");
  ASSERT_GE(lines.size(), 16u);
  const auto repeat = [](const char* glyph) {
    std::string line;
    // The inside of the window is 71 cells wide: with 2 blanks before it, the two borders and 5
    // blanks after it, that makes the 80 cells of a line.
    for (int i = 0; i < 71; ++i) line += glyph;
    return line;
  };
  EXPECT_EQ(lines[8], "  ╔" + repeat("═") + "╗     ");
  EXPECT_EQ(lines[9], "  ║           OrvPack 5.0 - A Message Base Packer for OrvBBS (R)          ║     ");
  EXPECT_EQ(lines[11], "  ╟" + repeat("─") + "╢     ");
  EXPECT_EQ(lines[12], "  ║      Conference                               Removed   Saved   Total ║     ");
  EXPECT_EQ(lines[13], "  ║ 0012 DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD       0       1       1 ║     ");
  EXPECT_EQ(lines[14], "  ║      Total                                         11      23      34 ║     ");
  EXPECT_EQ(lines[15], "  ╚" + repeat("═") + "╝     ");
}

TEST(Screen, SpinnerAfterOneToFiveMessages) {
  const char* expected[] = {"-", "|", "/", "/", "-"};
  for (int n = 1; n <= 5; ++n) {
    TestConference c;
    c.messages.resize(static_cast<std::size_t>(n));
    TestInstallation bbs({c});
    const std::vector<std::string> lines = ScreenLines(bbs, "/R");
    ASSERT_GE(lines.size(), 14u);
    // "Renumbering" at window column 48 (screen 51), the wheel at 60 (screen 63).
    EXPECT_EQ(lines[13].substr(52, 23), "Renumbering " + std::string(expected[n - 1]) + "          ")
        << n;
  }
}

TEST(Screen, ConferenceNotPackedLeavesTheTotalsAsTheyWere) {
  TestConference c;
  c.messages = {{.deleted = true}, {}, {.text = "last"}};
  TestInstallation bbs({c});
  const std::string text = ReadBytes(bbs.Work("M0001.TXT"));
  // Cutting two bytes makes the last text record run past the end of its file, which stops the
  // pack of this conference.
  WriteBytes(bbs.Work("M0001.TXT"), text.substr(0, text.size() - 2));
  const std::vector<std::string> lines = ScreenLines(bbs, "");
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[13].substr(52, 23), "Not packed             ");
  // The deleted message is not counted as removed, nor the others as saved: a conference that
  // stays as it was adds nothing to the totals.
  EXPECT_EQ(lines[14], "  ║      Total                                          0       0       0 ║     ");
}

TEST(Fatal, MessagesAndStatuses) {
  struct Case {
    std::string args;
    int conferences;
    int status;
    std::string err;
  };
  // Without the colon, /C5 is an unknown switch and not a bad range. The second line of the range
  // message has three forms, for several conferences, one and none. The last case shows that small
  // letters and a full range are accepted.
  const Case cases[] = {
      {"/C5", 2, 1, "Invalid switch!\n"},
      {"/C:5-", 2, 1, "Invalid message range!\nMCONF.DAT has conferences 1 to 2.\n"},
      {"/C:0", 2, 1, "Invalid message range!\nMCONF.DAT has conferences 1 to 2.\n"},
      {"/C:x", 2, 1, "Invalid message range!\nMCONF.DAT has conferences 1 to 2.\n"},
      {"/C:3-2", 2, 1, "Invalid message range!\nMCONF.DAT has conferences 1 to 2.\n"},
      {"/C:3", 1, 1, "Invalid message range!\nMCONF.DAT has conference 1 only.\n"},
      {"", 0, 1, "Invalid message range!\nMCONF.DAT has no conferences.\n"},
      {"/c:1-2 /r /P", 2, 0, ""},
  };
  for (const Case& c : cases) {
    TestInstallation bbs(std::vector<TestConference>(static_cast<std::size_t>(c.conferences)));
    const RunResult run = bbs.Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    // The whole of stderr is compared, so the accepted case must also print nothing there.
    EXPECT_EQ(run.err, c.err) << c.args;
  }
}

TEST(Fatal, OutsideTheMainDirectory) {
  TestInstallation bbs({TestConference{}});
  std::filesystem::remove(bbs.dir() + "/SYSDAT1.DAT");
  const RunResult run = bbs.Run("");
  EXPECT_EQ(run.status, 1);
  // The path is made canonical because the program reports the real directory, while the fixture's
  // path may run through a symbolic link.
  EXPECT_EQ(run.err,
            "Unable to locate SYSDAT1.DAT!\nOrvPack must be run from your main OrvBBS directory.\n"
            "Looked for it in " + std::filesystem::canonical(bbs.dir()).string() +
                ": No such file or directory.\n");
}

TEST(Fatal, MconfHeldByAnotherProgramPacksNothingAndSaysSo) {
  TestConference c;
  c.messages = {{.deleted = true}, {}};
  TestInstallation bbs({c});
  const std::string before = ReadBytes(bbs.Work("M0001.PTR"));
  // A node has MCONF.DAT open for writing: the packer cannot hold it deny-write.
  std::FILE* node = dos::fsopen(bbs.Work("MCONF.DAT").c_str(), "r+b", dos::kDenyNone);
  ASSERT_NE(node, nullptr);
  const RunResult run = bbs.Run("");
  std::fclose(node);
  // The status is 2, as for a conference that could not be packed, and not the 1 of a wrong switch
  // or a missing installation.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("MWORK/MCONF.DAT for packing: in use by another program"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Nothing was packed"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(bbs.Work("M0001.PTR")), before);
}

TEST(Help, TouchesNothing) {
  TestInstallation bbs({TestConference{}});
  const std::vector<std::string> before = bbs.WorkFiles();
  for (const char* arg : {"--help", "-h", "/?", "--version"}) {
    const RunResult run = bbs.Run(arg);
    EXPECT_EQ(run.status, 0);
    // The string_view makes this a comparison of characters; two plain char pointers would be
    // compared by address.
    const bool version = std::string_view(arg) == "--version";
    EXPECT_NE(run.out.find(version ? "orvpack (OrvBBS maintenance suite) 5.0\n" : "Usage: orvpack"),
              std::string::npos);
  }
  // The lists hold file names, so this shows that no file was created or deleted in MWORK, not
  // that the contents are the same.
  EXPECT_EQ(bbs.WorkFiles(), before);
}

}  // namespace
