// The packer's pure parts: command-line switches, dates and removal rules,
// renumbering against a plain quadratic reading of its rules, the block
// writer's copies of file ranges, and the count lines of the progress window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <unistd.h>

#include "block_io.h"
#include "dos/shared_reader.h"
#include "last_read.h"
#include "message_rules.h"
#include "messages/attachment_names.h"
#include "packer_screen.h"
#include "records/text.h"
#include "renumbering.h"
#include "switches.h"

namespace {

struct SwitchCase {
  std::vector<std::string> args;
  SwitchOutcome outcome;
  bool range, priv, renumber;
  std::int64_t first, last;
};

TEST(Switches, Table) {
  const SwitchCase cases[] = {
      {{"/c:3"}, SwitchOutcome::kOk, true, false, false, 3, 3},
      {{"/C:2-5", "/r"}, SwitchOutcome::kOk, true, false, true, 2, 5},
      {{"/C:5-"}, SwitchOutcome::kOk, true, false, false, 5, 0},
      {{"/C:0"}, SwitchOutcome::kOk, true, false, false, 0, 0},
      {{"/C:x"}, SwitchOutcome::kOk, true, false, false, 0, 0},
      {{"/C:3-2"}, SwitchOutcome::kOk, true, false, false, 3, 2},
      {{"/C:1-2", "/C:4"}, SwitchOutcome::kOk, true, false, false, 4, 4},
      {{"/C5"}, SwitchOutcome::kInvalidSwitch, false, false, false, 0, 0},
      {{"/C"}, SwitchOutcome::kInvalidSwitch, false, false, false, 0, 0},
      {{"/X", "/", "P", "r", "-R"}, SwitchOutcome::kOk, false, false, false, 0, 0},
      {{"/p", "/R"}, SwitchOutcome::kOk, false, true, true, 0, 0},
      {{"/C:65537"}, SwitchOutcome::kOk, true, false, false, 65537, 65537},  // no 16-bit wrap
      {{"/C:99999999999"}, SwitchOutcome::kOk, true, false, false, 2147483647, 2147483647},
      {{"/R", "--keep-last-read"}, SwitchOutcome::kOk, false, false, true, 0, 0},
      {{"--keep-last-read"}, SwitchOutcome::kInvalidSwitch, false, false, false, 0, 0},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.args.front());
    const SwitchParse parsed = ParseSwitches(c.args);
    EXPECT_EQ(parsed.outcome, c.outcome);
    if (c.outcome != SwitchOutcome::kOk) continue;
    EXPECT_EQ(parsed.switches.range, c.range);
    EXPECT_EQ(parsed.switches.priv, c.priv);
    EXPECT_EQ(parsed.switches.renumber, c.renumber);
    EXPECT_EQ(parsed.switches.first, c.first);
    EXPECT_EQ(parsed.switches.last, c.last);
    EXPECT_EQ(parsed.switches.keep_last_read,
              std::find(c.args.begin(), c.args.end(), "--keep-last-read") != c.args.end());
  }
  EXPECT_TRUE(IsPackerSwitch("--keep-last-read"));
  EXPECT_FALSE(IsPackerSwitch("--keep-last"));
}

std::time_t UtcTime(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  return timegm(&t);
}

messptr Header(const char* date, bool deleted = false, bool perm = false, bool priv = false,
               bool received = false) {
  messptr h{};
  SetTextZeroFilled(h.date, date);
  h.deld = deleted;
  h.perm = perm;
  h.priv = priv;
  h.received = received;
  return h;
}

class Rules : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(Rules, ThirtyDaysBeforeMarch31IsMarch1) {
  const msgbase::DosDate cutoff = CutoffDate(30, UtcTime(1993, 3, 31));
  EXPECT_EQ(cutoff.month, 3);
  EXPECT_EQ(cutoff.day, 1);
  EXPECT_EQ(cutoff.year, 93);
  EXPECT_EQ(Judge(Header("03/01/93"), false, cutoff), Verdict::kKeep);
  EXPECT_EQ(Judge(Header("02/28/93"), false, cutoff), Verdict::kTooOld);
  EXPECT_EQ(Judge(Header("02/28/93", false, true), false, cutoff), Verdict::kKeep);
}

TEST_F(Rules, YearsEightyToNinetyNineComeBeforeZeroToSeventyNine) {
  const msgbase::DosDate no_limit = CutoffDate(0, UtcTime(2024, 6, 1));
  EXPECT_EQ(Judge(Header("01/01/80"), false, no_limit), Verdict::kKeep);
  EXPECT_EQ(Judge(Header("07/04/05"), false, no_limit), Verdict::kKeep);  // 2005 stays
  const msgbase::DosDate cutoff = CutoffDate(30, UtcTime(2024, 3, 31));   // 03/01/24
  EXPECT_EQ(Judge(Header("12/31/99"), false, cutoff), Verdict::kTooOld);
  EXPECT_EQ(Judge(Header("02/29/24"), false, cutoff), Verdict::kTooOld);
  EXPECT_EQ(Judge(Header("03/01/24"), false, cutoff), Verdict::kKeep);
  EXPECT_EQ(Judge(Header("01/01/25"), false, cutoff), Verdict::kKeep);
  EXPECT_TRUE(msgbase::DateBefore({12, 31, 99}, {1, 1, 0}));
  // Year, month and day compare one after the other: a month read as 100000
  // does not lift year 00 past 24.
  EXPECT_EQ(Judge(Header("0100000/23"), false, cutoff), Verdict::kTooOld);
}

TEST_F(Rules, DeletedPermanentPrivateTable) {
  struct Case {
    bool deleted, perm, priv, received, with_p;
    Verdict verdict;
  };
  const Case cases[] = {
      {true, false, false, false, false, Verdict::kDeleted},
      {true, true, false, false, false, Verdict::kKeep},
      {false, false, true, true, false, Verdict::kKeep},
      {false, false, true, true, true, Verdict::kPrivateReceived},
      {false, true, true, true, true, Verdict::kKeep},
      {false, false, true, false, true, Verdict::kKeep},
      {false, false, false, true, true, Verdict::kKeep},
      {true, false, true, true, true, Verdict::kDeleted},
  };
  const msgbase::DosDate no_limit = CutoffDate(0, UtcTime(2024, 6, 1));
  for (const Case& c : cases) {
    EXPECT_EQ(Judge(Header("01/01/24", c.deleted, c.perm, c.priv, c.received), c.with_p, no_limit),
              c.verdict)
        << c.deleted << c.perm << c.priv << c.received << c.with_p;
  }
}

TEST(Attachments, OnlyPlainNamesOutsideTheDataFilesAreDeleted) {
  for (const char* name : {"FILE.ZIP", "ATT00001.ZIP", "M123.ZIP", "MCONFIG.TXT", "USERS1.ZIP"}) {
    EXPECT_TRUE(msgbase::IsAttachmentName(name)) << name;
  }
  for (const char* name : {"", ".", "..", "C:FILE.ZIP", "..\\USERS.DAT", "SUB/FILE", "\\X",
                           "M0001.TXT", "m0007.ptr", "M0002.PBR", "M0003.$TX", "MCONF.DAT",
                           "MCONF.DA$", "USERS.SUP", "users.dat", "ALIAS.IDX", "FAREA.DAT",
                           "ORVPACK.JNL", "orvpack.run", "ORVCHECK.JNL", "UP33TO40.JNL",
                           "FILES.BIN", "FAREA.BAK", "ALIAS.ID~", "LANGUAGE.001", "ORVMSG.JNL", "ORVPACK.LRD",
                           ".M0001.IDX.123.0.tmp"}) {
    EXPECT_FALSE(msgbase::IsAttachmentName(name)) << name;
  }
}

// ---- renumbering ----------------------------------------------------------------------

struct Message {
  std::int32_t number, origin;
  bool kept;
};

// The rules read plainly: the message an origin names is the nearest one
// with that number at or before the reply, else the first after it; removed
// messages are passed through along their own origins.
std::vector<RenumberedLinks> PlainRenumber(const std::vector<Message>& m) {
  const auto n = static_cast<std::int64_t>(m.size());
  const auto target = [&](std::int64_t p) {
    const std::int32_t origin = m[static_cast<std::size_t>(p)].origin;
    if (origin <= 0) return std::int64_t{-1};
    std::int64_t found = -1;
    for (std::int64_t q = 0; q <= p; ++q) {
      if (m[static_cast<std::size_t>(q)].number == origin) found = q;
    }
    for (std::int64_t q = p + 1; found < 0 && q < n; ++q) {
      if (m[static_cast<std::size_t>(q)].number == origin) found = q;
    }
    return found;
  };
  std::vector<std::int32_t> new_number(m.size(), 0);
  std::int32_t next = 0;
  for (std::size_t p = 0; p < m.size(); ++p) {
    if (m[p].kept) new_number[p] = ++next;
  }
  std::vector<RenumberedLinks> links;
  for (std::int64_t p = 0; p < n; ++p) {
    if (!m[static_cast<std::size_t>(p)].kept) continue;
    std::int64_t t = target(p);
    for (std::int64_t steps = 0; t >= 0 && !m[static_cast<std::size_t>(t)].kept; ++steps) {
      t = steps > n ? -1 : target(t);  // round a circle: no kept ancestor
    }
    links.push_back({new_number[static_cast<std::size_t>(p)],
                     t < 0 ? 0 : new_number[static_cast<std::size_t>(t)]});
  }
  return links;
}

std::vector<RenumberedLinks> Renumber(const std::vector<Message>& in) {
  Renumbering renumbering;
  for (const Message& m : in) renumbering.Add(m.number, m.origin, m.kept);
  return renumbering.Links();
}

void ExpectSame(const std::vector<RenumberedLinks>& a, const std::vector<RenumberedLinks>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(a[k].number, b[k].number) << k;
    ASSERT_EQ(a[k].origin, b[k].origin) << k;
  }
}

TEST(Renumbering, Table) {
  struct Case {
    const char* what;
    std::vector<Message> in;
    std::vector<std::int32_t> origins;  // of the kept messages, after renumbering
  };
  constexpr bool K = true, R = false;
  const Case cases[] = {
      {"numbers 5, 9, 12 become 1, 2, 3", {{5, 0, K}, {9, 0, K}, {12, 9, K}}, {0, 0, 2}},
      {"answered message removed: its parent", {{1, 0, K}, {2, 1, R}, {3, 2, K}}, {0, 1}},
      {"through two removed messages", {{1, 0, K}, {2, 1, R}, {3, 2, R}, {4, 3, K}}, {0, 1}},
      {"no kept ancestor", {{1, 0, R}, {2, 1, R}, {3, 2, K}, {4, 3, K}}, {0, 1}},
      {"answered message later in the file", {{3, 7, K}, {7, 0, K}}, {2, 0}},
      {"number not in the conference", {{10, 4, K}, {11, 99, K}, {12, -3, K}}, {0, 0, 0}},
      {"removed messages answering each other", {{1, 2, R}, {2, 1, R}, {3, 1, K}}, {0}},
      {"removed message answering itself", {{1, 1, R}, {2, 1, K}}, {0}},
      {"a number twice: the nearest before", {{1, 0, K}, {2, 0, K}, {1, 0, K}, {3, 1, K}},
       {0, 0, 0, 3}},
      {"a number twice: else the first after", {{5, 1, K}, {1, 0, K}, {1, 0, K}}, {2, 0, 0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::vector<RenumberedLinks> links = Renumber(test.in);
    ASSERT_EQ(links.size(), test.origins.size());
    for (std::size_t k = 0; k < links.size(); ++k) {
      EXPECT_EQ(links[k].number, static_cast<std::int32_t>(k + 1));
      EXPECT_EQ(links[k].origin, test.origins[k]) << k;
    }
    ExpectSame(links, PlainRenumber(test.in));
  }
}

TEST(Renumbering, SameResultsAsThePlainRulesOnRandomConferences) {
  std::mt19937 random(12345);
  for (int round = 0; round < 4000; ++round) {
    const int size = static_cast<int>(random() % 60);
    const int spread = 1 + static_cast<int>(random() % 80);  // small: many duplicates
    const bool rising = random() % 2 == 0;
    std::vector<Message> in;
    std::int32_t next = 0;
    for (int k = 0; k < size; ++k) {
      Message m{};
      m.number = rising ? (next += 1 + static_cast<std::int32_t>(random() % 3))
                        : static_cast<std::int32_t>(random() % spread) - 2;
      m.origin = random() % 4 == 0 ? 0 : static_cast<std::int32_t>(random() % (rising ? next + 4 : spread)) - 2;
      m.kept = random() % 3 != 0;
      in.push_back(m);
    }
    SCOPED_TRACE(round);
    ExpectSame(Renumber(in), PlainRenumber(in));
  }
}

TEST(Renumbering, LongChainsOfRemovedMessages) {
  // Each message answers the one before; all but every 100th removed.
  std::vector<Message> in;
  for (int k = 0; k < 3000; ++k) in.push_back({k + 1, k, k % 100 == 0});
  const std::vector<RenumberedLinks> links = Renumber(in);
  ExpectSame(links, PlainRenumber(in));
  for (std::size_t k = 1; k < links.size(); ++k) EXPECT_EQ(links[k].origin, links[k - 1].number);
}

}  // namespace

namespace {

// Screen row and column of the counts on the conference's line and on the
// totals line, and the last column of the window's interior.
constexpr int kConferenceCountsRow = 14;
constexpr int kTotalsCountsRow = 15;
constexpr int kCountsScreenColumn = 51;
constexpr int kInteriorRightColumn = 74;

// What writing "%7d %7d %7d" at the counts' place leaves on one line: the
// text up to the window's edge, and the cursor after it (on the last cell
// when the text reaches the edge).
struct WrittenCounts {
  std::string text;
  int cursor_column;
};

WrittenCounts FullWrite(const PackCounts& counts) {
  char text[80];
  std::snprintf(text, sizeof text, "%7" PRId64 " %7" PRId64 " %7" PRId64, counts.removed,
                counts.saved, counts.examined);
  const int room = kInteriorRightColumn - kCountsScreenColumn + 1;
  const int length = static_cast<int>(std::strlen(text));
  if (length >= room) return {std::string(text, room), kInteriorRightColumn};
  return {text, kCountsScreenColumn + length};
}

std::string ScreenLine(int row, std::size_t length) {
  return UIScreenText(row, kCountsScreenColumn, row,
                      kCountsScreenColumn + static_cast<int>(length) - 1)
      .substr(0, length);
}

}  // namespace

// The count lines are rewritten after every message; whatever cells the
// screen rewrites, each call leaves the screen and the cursor exactly as a
// write of the whole formatted line would.
// --keep-last-read: a pointer becomes the new number of the last kept message
// at or below it. Kept old numbers 5, 9, 12 become 1, 2, 3.
TEST(LastRead, KeptPlaceIsTheNewNumberOfTheLastKeptMessageAtOrBelow) {
  struct MapCase {
    std::vector<std::int32_t> kept;  // old numbers of the kept messages, in file order
    std::int32_t pointer;
    std::int32_t expected;
  };
  const std::vector<std::int32_t> five_nine_twelve{5, 9, 12};
  const MapCase cases[] = {
      {five_nine_twelve, 0, 0},     // nothing read
      {five_nine_twelve, 4, 0},     // below every kept message
      {five_nine_twelve, 5, 1},     // on a kept message
      {five_nine_twelve, 8, 1},     // on a removed one: the kept one before it
      {five_nine_twelve, 9, 2},
      {five_nine_twelve, 11, 2},
      {five_nine_twelve, 12, 3},
      {five_nine_twelve, 500, 3},   // above the highest: the last message
      {five_nine_twelve, -7, 0},    // a damaged negative pointer
      {{}, 42, 0},                  // nothing kept
      {{1, 2, 3}, 2, 2},            // numbered already: unchanged
      {{1, 2, 3}, 9, 3},
      {{7, 3, 9}, 5, 2},            // out of order: by old number, not position
      {{7, 3, 9}, 8, 1},
      {{4, 4, 6}, 5, 2},            // equal old numbers: the later message
      {{2147483647}, 2147483647, 1},
      {{10, 20, 1000000}, 999999, 2},  // far apart: looked up by bisection
      {{10, 20, 1000000}, 1000000, 3},
      {{10, 20, 1000000}, 15, 1},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(LastReadMap(LastReadChange{1, true, c.kept})(c.pointer), c.expected);
  }
  EXPECT_EQ(LastReadMap(LastReadChange{1, false, {}})(123), 0);  // /R alone resets
}

TEST(PackerScreen, CountLinesMatchAWriteOfTheWholeLine) {
  setenv("ORVBBS_UI", "headless", 1);
  static PackerScreen screen;  // as in the program, its window stays open until the end
  screen.Open();
  screen.ShowConference(1, "General", PackCounts{}, PackCounts{});
  const std::vector<std::pair<PackCounts, PackCounts>> steps = {
      {{0, 1, 1}, {0, 1, 1}},
      {{0, 2, 2}, {0, 2, 2}},
      {{1, 2, 3}, {1, 2, 3}},
      {{1, 9, 10}, {1, 9, 10}},
      {{1, 10, 11}, {1, 10, 11}},
      {{1, 10, 11}, {1, 10, 11}},
      {{999999, 9, 9999999}, {999999, 9, 9999999}},
      {{999999, 10, 10000000}, {999999, 10, 10000000}},
      {{10000000, 10000000, 20000000}, {10000000, 10000000, 20000000}},
      {{0, 0, 5}, {2, 3, 5}},
      {{0, 1, 6}, {2, 4, 6}},
  };
  for (const auto& [conference, totals] : steps) {
    screen.ShowCounts(conference, totals);
    const WrittenCounts expected_conference = FullWrite(conference);
    const WrittenCounts expected_totals = FullWrite(totals);
    EXPECT_EQ(ScreenLine(kConferenceCountsRow, expected_conference.text.size()),
              expected_conference.text);
    EXPECT_EQ(ScreenLine(kTotalsCountsRow, expected_totals.text.size()), expected_totals.text);
    EXPECT_EQ(UICursorRow(), kTotalsCountsRow);
    EXPECT_EQ(UICursorColumn(), expected_totals.cursor_column);
  }
  screen.ShowNotPacked(PackCounts{7, 8, 15});
  EXPECT_EQ(ScreenLine(kConferenceCountsRow, 23), "Not packed             ");
  EXPECT_EQ(ScreenLine(kTotalsCountsRow, 23), FullWrite(PackCounts{7, 8, 15}).text);
  screen.ShowConference(2, "Second", PackCounts{}, PackCounts{7, 8, 15});
  screen.ShowCounts(PackCounts{1, 0, 1}, PackCounts{8, 8, 16});
  EXPECT_EQ(ScreenLine(kConferenceCountsRow, 23), FullWrite(PackCounts{1, 0, 1}).text);
  EXPECT_EQ(ScreenLine(kTotalsCountsRow, 23), FullWrite(PackCounts{8, 8, 16}).text);
}

namespace {

std::string ReadWhole(std::FILE* stream) {
  std::string bytes;
  std::rewind(stream);
  for (int ch = std::fgetc(stream); ch != EOF; ch = std::fgetc(stream)) {
    bytes += static_cast<char>(ch);
  }
  return bytes;
}

// False where the directory cannot be written (no tmpfs here).
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

// Ranges of a source file, small and large, gathered where they continue one
// another and mixed with plain appends, land in order; with the source on
// another file system (tmpfs, when there is one) large ranges go through the
// buffer instead of being copied inside the kernel.
TEST(BlockWriter, RangesOfAnotherFileAndPlainAppendsLandInOrder) {
  std::string source_bytes(3 << 20, '\0');
  std::mt19937 random(7);
  for (char& ch : source_bytes) ch = static_cast<char>(random());
  for (const char* source_dir : {"/tmp", "/dev/shm"}) {
    SCOPED_TRACE(source_dir);
    const std::string source_path =
        std::string(source_dir) + "/orvpack_rules_test_" + std::to_string(getpid());
    if (!WriteFile(source_path, source_bytes)) continue;  // no tmpfs here
    dos::SharedReader source;
    ASSERT_EQ(source.Open(source_path, dos::kDenyWrite, dos::kWaitForNodes).error,
              dos::Error::kNone);
    std::FILE* target = std::tmpfile();
    ASSERT_NE(target, nullptr);
    std::string expected;
    {
      TransferBuffer window;
      TransferBuffer buffers[2];
      BlockReader reader(source, 64 * 1024, window);
      BlockWriter writer(target, 64 * 1024, buffers[0], buffers[1]);
      const auto copy = [&](std::int64_t offset, std::int64_t size_bytes) {
        EXPECT_TRUE(writer.AppendFrom(reader, offset, size_bytes));
        expected += source_bytes.substr(static_cast<std::size_t>(offset),
                                        static_cast<std::size_t>(size_bytes));
      };
      const auto append = [&](const std::string& bytes) {
        EXPECT_TRUE(writer.Append(bytes.data(), bytes.size()));
        expected += bytes;
      };
      copy(0, 10);
      copy(5, 20);  // small ranges come through the reader
      copy(10, 2000);
      copy(2010, (2 << 20) + 5);  // one gathered range of 2 MiB and more
      append("between");
      copy(100, 4);
      copy(50000, 300000);  // not where the last range ended
      copy(350000, 1);
      append(std::string(100000, 'x'));
      copy(3 << 20, 0);
      copy((3 << 20) - 7, 7);
      EXPECT_EQ(writer.position(), static_cast<std::int64_t>(expected.size()));
      EXPECT_TRUE(writer.Flush());
    }
    EXPECT_TRUE(ReadWhole(target) == expected);
    std::fclose(target);
    std::remove(source_path.c_str());
  }
}

// Many short ranges fill block after block: the full blocks are written
// behind (straight to the disk where the file system allows it), and after a
// gathered range has left the file position off the block boundaries the
// blocks go through the stream; either way the file holds every byte in
// order. The target lies on the disk and, when there is one, on tmpfs.
TEST(BlockWriter, BlocksWrittenBehindAndThroughTheStreamLandInOrder) {
  std::string source_bytes(4 << 20, '\0');
  std::mt19937 random(11);
  for (char& ch : source_bytes) ch = static_cast<char>(random());
  const std::string source_path = "/tmp/orvpack_rules_test_source_" + std::to_string(getpid());
  ASSERT_TRUE(WriteFile(source_path, source_bytes));
  dos::SharedReader source;
  ASSERT_EQ(source.Open(source_path, dos::kDenyWrite, dos::kWaitForNodes).error,
            dos::Error::kNone);
  for (const char* target_dir : {"", "/dev/shm"}) {
    SCOPED_TRACE(target_dir);
    std::FILE* target = target_dir[0] == '\0' ? std::tmpfile() : nullptr;
    std::string target_path;
    if (target == nullptr) {
      target_path = std::string(target_dir) + "/orvpack_rules_test_" + std::to_string(getpid());
      target = std::fopen(target_path.c_str(), "w+b");
      if (target == nullptr) continue;  // no tmpfs here
    }
    std::string expected;
    {
      TransferBuffer window;
      TransferBuffer buffers[2];
      BlockReader reader(source, 64 * 1024, window);
      BlockWriter writer(target, 64 * 1024, buffers[0], buffers[1]);
      const auto copy_short_ranges = [&](int count) {
        for (int i = 0; i < count; ++i) {
          const std::int64_t size_bytes = 1 + random() % 3000;
          const std::int64_t offset = random() % (source_bytes.size() - size_bytes);
          ASSERT_TRUE(writer.AppendFrom(reader, offset, size_bytes));
          expected += source_bytes.substr(static_cast<std::size_t>(offset),
                                          static_cast<std::size_t>(size_bytes));
        }
      };
      copy_short_ranges(1500);
      // One long run: gathered and copied inside the kernel.
      ASSERT_TRUE(writer.AppendFrom(reader, 1000, 300000));
      ASSERT_TRUE(writer.AppendFrom(reader, 301000, 700001));
      expected += source_bytes.substr(1000, 1000001);
      copy_short_ranges(500);
      ASSERT_TRUE(writer.Append("end", 3));
      expected += "end";
      EXPECT_EQ(writer.position(), static_cast<std::int64_t>(expected.size()));
      EXPECT_TRUE(writer.Flush());
    }
    EXPECT_TRUE(ReadWhole(target) == expected);
    std::fclose(target);
    if (!target_path.empty()) std::remove(target_path.c_str());
  }
  std::remove(source_path.c_str());
}
