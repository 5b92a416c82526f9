// The 5.0 installation read back through the record layouts.
#include <algorithm>
#include <filesystem>
#include <set>

#include "messages/namekey.h"
#include "records/records.h"
#include "records/text.h"
#include "sample_fixture.h"

namespace {

// One message put together from the PTR and IDX records at the same place and the TXT record that
// the header's offset points to.
struct Message50 {
  messptr header;
  messidx index;
  std::int16_t method;
  std::string text;  // decoded
};

// One conference's messages; checks PTR/IDX/TXT against each other.
std::vector<Message50> ReadConference50(const std::string& mwork, int conference) {
  char name[16];
  std::snprintf(name, sizeof name, "/M%04d.", conference);
  const std::string base = mwork + name;
  const auto headers = Records<messptr>(ReadFile(base + "PTR"));
  const auto index = Records<messidx>(ReadFile(base + "IDX"));
  const std::string txt = ReadFile(base + "TXT");
  EXPECT_EQ(headers.size(), index.size());
  std::vector<Message50> messages;
  // EXPECT_EQ above lets the test go on after a failure, so the loop stops at the shorter of the
  // two files.
  for (std::size_t i = 0; i < std::min(headers.size(), index.size()); ++i) {
    const messptr& h = headers[i];
    // The unary + makes a temporary value of each field. The gtest macros take their arguments by
    // reference, and this way they never bind to a field inside the record.
    EXPECT_EQ(+index[i].number, +h.number);
    EXPECT_EQ(+index[i].origin, +h.origin);
    // The index holds keys, not names, so they are computed again from the header's names and
    // compared.
    EXPECT_EQ(+index[i].fromcrc, msgbase::NameKey(TextOf(h.from)));
    EXPECT_EQ(+index[i].tocrc, msgbase::NameKey(TextOf(h.to)));
    if (i > 0) {
      // Numbers rise strictly, gaps allowed. The last message of a conference therefore has its
      // highest number, which the conference record is checked against later.
      EXPECT_LT(+headers[i - 1].number, +h.number);
    }
    EXPECT_GE(+h.offset, 0);
    EXPECT_LE(static_cast<std::size_t>(h.offset) + sizeof(messtext), txt.size());
    messtext record{};
    std::memcpy(&record, txt.data() + h.offset, sizeof record);
    EXPECT_LE(+record.length, 39998);
    // The stored text starts 4 bytes into the record, and length counts its bytes as stored,
    // before decoding. A record at offset 100 with length 50 needs a file of at least 154 bytes.
    EXPECT_LE(static_cast<std::size_t>(h.offset) + 4 + static_cast<std::size_t>(record.length),
              txt.size());
    const std::string data = txt.substr(static_cast<std::size_t>(h.offset) + 4,
                                        static_cast<std::size_t>(record.length));
    EXPECT_TRUE(record.method == kTextPlain || record.method == kTextLzss) << +record.method;
    // Only LZSS text goes through the decoder; plain text is kept as read. Later checks on text
    // thus hold for both methods alike.
    messages.push_back({h, index[i], record.method,
                        record.method == kTextLzss ? LzssDecoded(data) : data});
  }
  return messages;
}

// Expects MM/DD/YY. The length and slashes are tested first, so both substr calls stay in range.
// Days up to 31 pass in every month, and the year is not looked at. std::stoi throws when a pair
// does not start with a number, which fails the calling test.
bool IsDate(std::string_view date) {
  if (date.size() != 8 || date[2] != '/' || date[5] != '/') return false;
  const int month = std::stoi(std::string(date.substr(0, 2)));
  const int day = std::stoi(std::string(date.substr(3, 2)));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Reads a NUL-ended field: the copy runs from offset to the first zero byte, or to the end of the
// record if none follows. The offset must lie within the record.
std::string Field(const std::string& record, std::size_t offset) {
  return std::string(record.c_str() + offset);
}

// Copies the two bytes with memcpy because many offsets are odd, such as 95 and 157, where reading
// through an int16 pointer could be misaligned. The value takes the host's byte order, and the
// caller must make sure that both bytes exist.
std::int16_t Word(const std::string& record, std::size_t offset) {
  std::int16_t value = 0;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

TEST_F(MksampleTest, MessageBaseReadsBackThroughTheLayouts) {
  const std::string dir = Make("ORVBBS");
  const std::string mwork = dir + "/MWORK";
  const auto conferences = Records<messconf>(ReadFile(mwork + "/MCONF.DAT"));
  // Must be an ASSERT: conferences is indexed by conference number below, up to 5.
  ASSERT_EQ(conferences.size(), 5u);

  std::set<int> days;
  int backups = 0, percent_descriptions = 0;
  for (const messconf& c : conferences) {
    days.insert(+c.days);
    backups += +c.backup != 0;
    EXPECT_LE(TextOf(c.desc).size(), 40u);
    percent_descriptions += TextOf(c.desc).find('%') != std::string_view::npos;
  }
  EXPECT_TRUE(days.count(0) && days.count(30) && days.count(365));
  // Some conferences must have the backup flag and some must not, so that both settings occur in
  // the sample.
  EXPECT_GT(backups, 0);
  EXPECT_LT(backups, 5);
  EXPECT_EQ(percent_descriptions, 1);

  // Conference 2 has no files, conference 4 three empty ones.
  for (const char* ext : {"PTR", "IDX", "TXT"}) {
    EXPECT_FALSE(FileExists(mwork + "/M0002." + ext));
    ASSERT_TRUE(FileExists(mwork + "/M0004." + ext));
    EXPECT_TRUE(ReadFile(mwork + "/M0004." + ext).empty());
  }

  std::size_t total = 0, deleted = 0, permanent = 0, private_ = 0, received = 0, lzss = 0;
  std::size_t plain = 0, threads = 0, replies = 0, attachments = 0, old_years = 0, new_years = 0;
  std::size_t single_empty_line = 0;
  // The three conferences that hold messages; 2 and 4 were shown above to have none.
  for (int c : {1, 3, 5}) {
    SCOPED_TRACE("conference " + std::to_string(c));
    const std::vector<Message50> messages = ReadConference50(mwork, c);
    ASSERT_FALSE(messages.empty());
    // Conference numbers start at 1 and the records at index 0, hence c - 1.
    EXPECT_EQ(+conferences[static_cast<std::size_t>(c - 1)].highest, +messages.back().header.number);
    // Filled as the messages go by, so a lookup sees only messages that came earlier in the file.
    std::map<std::int32_t, bool> thread_of;  // number -> thread flag
    std::set<std::int32_t> answered;
    for (const Message50& m : messages) {
      const messptr& h = m.header;
      // The last two digits then sort the message by year: 80 to 99 count as old, 00 to 79 as new.
      EXPECT_TRUE(IsDate(TextOf(h.date))) << TextOf(h.date);
      (std::stoi(std::string(TextOf(h.date).substr(6, 2))) >= 80 ? old_years : new_years)++;
      if (+h.origin != 0) {
        // A reply must name a message already passed. The ASSERT also keeps the operator[] below
        // from adding an entry for a number that does not exist.
        ASSERT_TRUE(thread_of.count(+h.origin)) << "origin " << +h.origin << " of " << +h.number;
        EXPECT_TRUE(thread_of[+h.origin]);
        answered.insert(+h.origin);
        ++replies;
      }
      // Recorded after the origin check, so a message cannot count as its own origin.
      thread_of[+h.number] = h.thread != 0;
      threads += h.thread != 0;
      deleted += h.deld != 0;
      permanent += h.perm != 0;
      private_ += h.priv != 0;
      received += h.received != 0;
      (m.method == kTextLzss ? lzss : plain)++;
      // Lines end in NUL, so a text of one NUL byte is a single empty line, not an empty text.
      // Exactly one such message is expected in the whole base.
      if (m.text == std::string(1, '\0')) ++single_empty_line;
      for (const std::string& line : NulLines(m.text)) EXPECT_LE(line.size(), 79u);
      if (const std::string_view attached = TextOf(h.attached); !attached.empty()) {
        EXPECT_TRUE(FileExists(mwork + "/" + std::string(attached))) << attached;
        ++attachments;
      }
      ++total;
    }
    // The other half of the thread rule: a reply's origin must carry the flag, and here each
    // flagged message must have been answered.
    for (const auto& [number, thread] : thread_of)
      if (thread) {
        EXPECT_TRUE(answered.count(number)) << "thread " << number << " without reply";
      }
  }
  EXPECT_EQ(total, 200u);
  // Each kind of message must occur at least once, or the checks above would pass without having
  // tested it.
  for (std::size_t count : {deleted, permanent, private_, received, lzss, plain, threads, replies,
                            attachments, old_years, new_years})
    EXPECT_GT(count, 0u);
  EXPECT_LT(deleted, total / 4);
  EXPECT_EQ(single_empty_line, 1u);
}

TEST_F(MksampleTest, TextBytesSetTheAverageTextSize) {
  const std::string dir = Make("ORVBBS", "--conferences 1 --messages 400 --text-bytes 2000");
  const std::vector<Message50> messages = ReadConference50(dir + "/MWORK", 1);
  ASSERT_EQ(messages.size(), 400u);
  std::size_t bytes = 0;
  // Sums the decoded sizes, so the option is held to the length of the text and not to what
  // compression leaves of it.
  for (const Message50& m : messages) bytes += m.text.size();
  // The average may be off by 200 bytes, so the 400 texts together may hold 720,000 to 880,000
  // bytes.
  EXPECT_NEAR(static_cast<double>(bytes) / 400, 2000.0, 200.0);
}

TEST_F(MksampleTest, UserFilesAgreeWithTheirIndexes) {
  for (const bool aliases : {false, true}) {
    SCOPED_TRACE(aliases ? "aliases" : "no aliases");
    const std::string dir = Make(aliases ? "A" : "N", aliases ? "--aliases" : "");
    const std::string mwork = dir + "/MWORK";
    const auto users = Records<userrec>(ReadFile(mwork + "/USERS.DAT"));
    ASSERT_EQ(users.size(), 20u);
    EXPECT_EQ(TextOf(users[0].username), "Joe Sysop");
    // The word at 157 follows the --aliases switch; the defaults test expects 0 there too.
    EXPECT_EQ(Word(ReadFile(dir + "/SYSDAT1.DAT"), 157), aliases ? 1 : 0);

    // Checks one index file against the name that name_of picks from a user. An ASSERT in here
    // leaves only the lambda, and the test goes on after the call.
    auto check_index = [&](const char* file, auto name_of) {
      const auto index = Records<userindex>(ReadFile(mwork + "/" + file));
      ASSERT_EQ(index.size(), users.size()) << file;
      std::set<int> numbers;
      for (std::size_t i = 0; i < index.size(); ++i) {
        if (i > 0) {
          // Sorted by key, with equal keys allowed, since two names can share one.
          EXPECT_LE(+index[i - 1].namecrc, +index[i].namecrc) << file;
        }
        // usernum counts from 1. Both bounds are asserted before it is used as an index into
        // users.
        ASSERT_GE(+index[i].usernum, 1);
        ASSERT_LE(+index[i].usernum, users.size());
        EXPECT_EQ(+index[i].namecrc, msgbase::NameKey(name_of(users[index[i].usernum - 1u])));
        numbers.insert(+index[i].usernum);
      }
      // As many different numbers as users, all within range, means that each user is listed
      // exactly once.
      EXPECT_EQ(numbers.size(), users.size()) << file;
    };
    check_index("USERS.IDX", [](const userrec& u) { return TextOf(u.username); });
    // Holds both names of each user, because a message may be sent under either.
    std::set<std::string> names;
    int own_alias = 0;
    for (const userrec& u : users) {
      names.insert(std::string(TextOf(u.username)));
      names.insert(std::string(TextOf(u.useralias)));
      own_alias += TextOf(u.useralias) == TextOf(u.username);
    }
    if (aliases) {
      check_index("ALIAS.IDX", [](const userrec& u) { return TextOf(u.useralias); });
      // With aliases on, some users still go by their own name, but not all 20.
      EXPECT_GT(own_alias, 0);
      EXPECT_LT(own_alias, 20);
    } else {
      EXPECT_FALSE(FileExists(mwork + "/ALIAS.IDX"));
      EXPECT_EQ(own_alias, 20);
    }

    // posted counts the messages each user sent.
    const auto conferences = Records<messconf>(ReadFile(mwork + "/MCONF.DAT"));
    std::int64_t from_users = 0, posted = 0;
    for (int c : {1, 3, 5})
      for (const Message50& m : ReadConference50(mwork, c))
        from_users += names.count(std::string(TextOf(m.header.from)));
    // The counts are compared as a sum over all users, so one user's count is not checked by
    // itself.
    for (const userrec& u : users) posted += +u.posted;
    EXPECT_EQ(posted, from_users);

    // USERS.SUP: conferences x 10 + areas x 2 bytes per user.
    const std::string sup = ReadFile(mwork + "/USERS.SUP");
    // With 5 conferences and 3 areas a record takes 5 * 10 + 3 * 2 = 56 bytes, so 20 users fill
    // 1120.
    const std::size_t record_bytes = conferences.size() * 10 + 3 * 2;
    ASSERT_EQ(sup.size(), users.size() * record_bytes);
    std::size_t read_some = 0;
    for (std::size_t u = 0; u < users.size(); ++u) {
      for (std::size_t c = 0; c < conferences.size(); ++c) {
        messlmr lmr{};
        // User u's entry for conference c, both from 0, starts at u * 56 + c * 10: user 1,
        // conference 2 is at byte 76. The 6 area bytes at the end of each record are not read
        // here.
        std::memcpy(&lmr, sup.data() + u * record_bytes + c * 10, sizeof lmr);
        EXPECT_GE(+lmr.lmsgread, 0);
        // Nobody can have read past the conference's highest message.
        EXPECT_LE(+lmr.lmsgread, +conferences[c].highest);
        EXPECT_GE(+lmr.waiting, 0);
        read_some += +lmr.lmsgread > 0;
      }
    }
    EXPECT_GT(read_some, 0u);
  }
}

TEST_F(MksampleTest, SystemFilesHoldTheDefaults) {
  const std::string dir = Make("ORVBBS");
  const std::string sys1 = ReadFile(dir + "/SYSDAT1.DAT");
  // Asserted first, as the reads below use fixed offsets into the file.
  ASSERT_EQ(sys1.size(), 256u);
  EXPECT_EQ(Field(sys1, 0), "The Sample Board");
  EXPECT_EQ(Field(sys1, 41), "Joe Sysop");
  EXPECT_EQ(Field(sys1, 82), "01/01/90");
  EXPECT_EQ(Field(sys1, 91), "ZIP");
  // Pairs of byte offset and expected 16-bit value.
  const std::vector<std::pair<std::size_t, std::int16_t>> words = {
      {95, 1},   {97, 0},   {105, 60}, {107, 5}, {109, 60}, {111, 100}, {113, 10}, {115, 60},
      {117, 1},  {119, 3},  {125, 1},  {131, 1}, {157, 0},  {167, 5},   {169, 0},  {179, 0}};
  for (const auto& [offset, value] : words) EXPECT_EQ(Word(sys1, offset), value) << offset;
  // 181 + 75 = 256, so this covers the rest of the file.
  EXPECT_EQ(sys1.substr(181), std::string(75, '\0'));

  const std::string node = ReadFile(dir + "/NODE.DAT");
  ASSERT_EQ(node.size(), 256u);
  EXPECT_EQ(Field(node, 0), "ATS0=0Q0E0M0V1H0S2=43X1^M");
  EXPECT_EQ(Field(node, 81), "ARQ");
  EXPECT_EQ(Field(node, 86), "01/01/90");
  EXPECT_EQ(static_cast<std::uint16_t>(Word(node, 97)), 2400);
  EXPECT_EQ(Word(node, 99), 1);
  EXPECT_EQ(Word(node, 111), 5);
}

TEST_F(MksampleTest, DosPathsNameTheDirectoryThroughTheDriveMap) {
  // letter picks the mapped drive, dir is the path below it, and dos is the DOS path expected in
  // the files, in upper case with a closing backslash.
  struct Case {
    std::string letter, dir, dos;
  };
  const std::vector<Case> cases = {{"C", "ORVBBS", "C:\\ORVBBS\\"},
                                   {"D", "bbs/main", "D:\\BBS\\MAIN\\"},
                                   {"C", "", "C:\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string drive = root_ + "/" + c.letter;
    std::filesystem::create_directories(drive);
    // An empty dir stands for the drive's root, and no slash is added then.
    const std::string dir = drive + (c.dir.empty() ? "" : "/" + c.dir);
    const RunResult run = Run(dir, {"ORVBBS_DRIVE_" + c.letter + "=" + drive});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string sys2 = ReadFile(dir + "/SYSDAT2.DAT");
    ASSERT_EQ(sys2.size(), 256u);
    // Compares one byte more than the path, so that the NUL must follow it at once: "C:\ORVBBS\"
    // is 10 characters, and 11 bytes are compared.
    EXPECT_EQ(sys2.substr(0, c.dos.size() + 1), c.dos + '\0');
    const auto areas = Records<farea>(ReadFile(dir + "/MWORK/FAREA.DAT"));
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(TextOf(areas[0].listpath), c.dos + "FILES\\AREA1.LST");
    EXPECT_TRUE(FileExists(dir + "/FILES/AREA1.LST"));
  }
}

TEST_F(MksampleTest, DirectoryOnNoMappedDriveIsRefused) {
  const std::vector<std::vector<std::string>> environments = {
      {}, {"ORVBBS_DRIVE_C=" + root_ + "/elsewhere"}};
  // The mapped directory has to exist, so that the second run is refused because the target lies
  // outside it and not because the mapping leads nowhere.
  std::filesystem::create_directories(root_ + "/elsewhere");
  for (const auto& environment : environments) {
    const RunResult run = Run(root_ + "/ORVBBS", environment);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("set ORVBBS_DRIVE_C to a directory that contains"), std::string::npos)
        << run.err;
    // A refused run must not leave a directory behind.
    EXPECT_FALSE(FileExists(root_ + "/ORVBBS"));
  }
}

TEST_F(MksampleTest, FileListsAreDosTextInColumns) {
  const std::string dir = Make("ORVBBS", "--areas 4");
  const auto areas = Records<farea>(ReadFile(dir + "/MWORK/FAREA.DAT"));
  ASSERT_EQ(areas.size(), 4u);
  std::size_t continuations = 0;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    EXPECT_FALSE(TextOf(areas[a].name).empty());
    // Built from a pointer range, so that zero bytes are compared too and do not end the string.
    EXPECT_EQ(std::string(areas[a].ext, areas[a].ext + 768), std::string(768, '\0'));
    const auto lines = DosLines(ReadFile(dir + "/FILES/AREA" + std::to_string(a + 1) + ".LST"));
    ASSERT_FALSE(lines.empty());
    // A list cannot open with a continuation line, as there is no entry yet for it to continue.
    EXPECT_NE(lines.front()[0], ' ');
    for (const std::string& line : lines) {
      // Asserted because the fixed positions below, up to index 26, are read without further
      // checks.
      ASSERT_GE(line.size(), 34u) << line;
      EXPECT_LE(line.size(), 74u) << line;
      // A leading blank marks a continuation line: 34 blanks, then more of the description. The
      // column checks below do not apply to it.
      if (line[0] == ' ') {
        EXPECT_EQ(line.substr(0, 34), std::string(34, ' '));
        ++continuations;
        continue;
      }
      // Indexes count from 0 and columns from 1: the name has columns 1-12, and these two blanks
      // are columns 13 and 14.
      EXPECT_EQ(line.substr(12, 2), "  ") << line;
      EXPECT_NE(line[21], ' ') << line;  // size right-justified in columns 15-22
      EXPECT_EQ(line[26], '-') << line;  // date MM-DD-YY in columns 25-32
    }
  }
  EXPECT_GT(continuations, 0u);
}

TEST_F(MksampleTest, DisplayFilesCarryTheControlCodes) {
  const std::string dir = Make("ORVBBS");
  std::string all;
  for (const auto& [name, bytes] : ReadTree(dir + "/DISPLAY")) {
    all += bytes;
    // Only the text before the first 0x1A byte is split into lines. Without one, find gives npos
    // and substr takes the whole file.
    DosLines(bytes.substr(0, bytes.find('\x1a')));
  }
  // Searched in all the files joined together, so a code may come from any one of them.
  for (char code : {'\x02', '\x03', '\x04', '\x05', '\x06', '\x0e', '\x0f', '\x10'})
    EXPECT_NE(all.find(code), std::string::npos) << int(code);
  // NEWS exists only as .ANS and WELCOME in both forms, so the sample covers a display file with
  // and without a .BBS version.
  EXPECT_TRUE(FileExists(dir + "/DISPLAY/NEWS.ANS"));
  EXPECT_FALSE(FileExists(dir + "/DISPLAY/NEWS.BBS"));
  EXPECT_TRUE(FileExists(dir + "/DISPLAY/WELCOME.BBS"));
  EXPECT_TRUE(FileExists(dir + "/DISPLAY/WELCOME.ANS"));
}

TEST_F(MksampleTest, MenusHaveATitleAndEntriesOfTwoKeyFields) {
  const std::string dir = Make("ORVBBS");
  for (const char* menu : {"MAIN", "MESSAGE", "FILES", "SYSOP"}) {
    const auto lines = DosLines(ReadFile(dir + "/NWORK/" + menu + ".MNU"));
    ASSERT_GE(lines.size(), 3u) << menu;
    EXPECT_NE(lines[0].find("Menu"), std::string::npos) << lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
      ASSERT_GE(lines[i].size(), 5u) << menu;
      EXPECT_EQ(lines[i][1], ',');
      // Both key fields hold the same character, so an entry starts like "Q,Q," with at least one
      // more character after it.
      EXPECT_EQ(lines[i][2], lines[i][0]);
      EXPECT_EQ(lines[i][3], ',');
    }
  }
}

}  // namespace
