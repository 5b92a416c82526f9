// The dry run: it reports what the real run then does, on the same
// installation, and leaves every byte of the installation as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/shared_stream.h"
#include "fixture.h"
#include "records/text.h"

namespace {

namespace fs = std::filesystem;

// Runs the packer on a small made-up installation with --dry-run, then compares its report and the
// files on disk with fixed expectations or with a real run on the same files. A snapshot taken
// before the dry run shows whether it wrote anything, and the real run has to come last because it
// changes the input. Each run gets this fixed clock: 30 days before it is 03/01/24, so messages of
// 01/02/24 are too old and those of 03/20/24 stay, whatever the day of the test.
constexpr const char* kPackDay = "faketime '2024-03-31 12:00:00'";

// Every file below the main directory, by name, with its bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // Directories get an entry too, so a directory that is left behind, even an empty one, makes
    // two snapshots differ.
    tree[name] = entry.is_regular_file() ? ReadBytes(entry.path().string()) : "<dir>";
  }
  return tree;
}

// The report's conference and totals lines that carry counts.
std::vector<std::string> CountLines(const std::string& report) {
  // The whole line must match and end in a digit, so a "Not packed" line and the indented detail
  // lines drop out; the wording of those may differ between a dry and a real run.
  static const std::regex kCounts(R"(^(\d{4} |     Total ).*\d+$)");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < report.size()) {
    const std::size_t end = report.find('\n', start);
    const std::string line = report.substr(start, end - start);
    if (std::regex_match(line, kCounts)) lines.push_back(line);
    // A last line without a newline ends the loop here; npos + 1 would wrap to 0 and start the
    // report over.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The two numbers after `first` and `second` in `report`.
std::pair<std::string, std::string> Numbers(const std::string& report, const std::string& first,
                                            const std::string& second) {
  // Both labels go into the pattern unescaped, so they must not contain regex metacharacters.
  const std::regex pattern(first + R"(: (\d+); )" + second + R"(: (\d+))");
  std::smatch match;
  // Without a match both strings are empty, so two reports that both lack the line compare equal.
  if (!std::regex_search(report, match, pattern)) return {};
  return {match[1], match[2]};
}

// Deleted, expired, received private, attachments, replies and a number gap
// in the first conference; the second keeps everything but its numbers.
std::vector<TestConference> Installation() {
  TestConference first;
  first.days = 30;
  // Without /P, 4 and 5 go; with /P, 6 goes as well. With /P /R the kept 3, 7, 8, 9 become 1, 2,
  // 3, 4, and replies pass through removed messages: 8 answers 6, which answers 4, which answers
  // 3, so its origin becomes 1.
  first.messages = {{.date = "03/20/24", .number = 3},
                    {.date = "03/20/24", .deleted = true, .number = 4, .origin = 3,
                     .attached = "A.ZIP"},
                    {.date = "01/02/24", .number = 5, .origin = 3, .attached = "B.ZIP"},
                    {.date = "03/21/24", .priv = true, .received = true, .number = 6, .origin = 4},
                    {.date = "01/02/24", .perm = true, .number = 7, .origin = 5},
                    {.date = "03/22/24", .number = 8, .origin = 6, .attached = "C.ZIP"},
                    {.date = "03/22/24", .number = 9, .origin = 8}};
  TestConference second;
  second.desc = "Second";
  second.backup = true;
  // One of the three is deleted, so this conference adds 1 removed, 2 saved and 3 examined to the
  // totals.
  second.messages = {{.number = 10}, {.number = 11, .origin = 10}, {.deleted = true, .number = 12}};
  return {first, second};
}

// The sizes differ so that a byte sum tells which files went: A and B give 130. C.ZIP belongs to
// message 8, which is kept.
void AddAttachments(const TestInstallation& bbs) {
  WriteBytes(bbs.Work("A.ZIP"), std::string(100, 'a'));
  WriteBytes(bbs.Work("B.ZIP"), std::string(30, 'b'));
  WriteBytes(bbs.Work("C.ZIP"), std::string(7, 'c'));
}

// Old number and origin of each message, by subject; the real run's changes
// to them are what the dry run must have counted.
struct Renumbered {
  std::string renumbered;
  std::string links_changed;
};
// Subjects identify messages across the pack because numbers change, so they must be unique within
// the conference. Removed messages are missing from `after` and are not counted; a subject unknown
// to `before` makes at() throw.
Renumbered CountChanges(const std::map<std::string, std::pair<int, int>>& before,
                        const std::vector<messptr>& after) {
  int renumbered = 0;
  int links = 0;
  for (const messptr& header : after) {
    const auto& [number, origin] = before.at(std::string(TextOf(header.subject)));
    renumbered += header.number != number;
    links += header.origin != origin;
  }
  return {std::to_string(renumbered), std::to_string(links)};
}

TEST(DryRun, CountsAreTheRealRunsAndTheInstallationStaysByteForByte) {
  const char* const cases[] = {"", "/P", "/R", "/C:2", "/P /R --keep-last-read", "/c:1-1 /p"};
  for (const std::string args : cases) {
    SCOPED_TRACE(args);
    // Built anew for each case, since the real run below alters it.
    TestInstallation bbs(Installation());
    AddAttachments(bbs);
    const auto tree = Tree(bbs.dir());
    const RunResult dry = bbs.Run("--dry-run " + args, kPackDay);
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(Tree(bbs.dir()), tree) << "the dry run changed the installation";
    EXPECT_NE(dry.out.find("Dry run: nothing was changed.\n"), std::string::npos) << dry.out;

    // Has to be filled before the real run, which overwrites the old numbers and origins.
    std::map<std::string, std::pair<int, int>> numbers;
    for (const messptr& header : bbs.Headers(1)) {
      // The unary plus passes plain values instead of references to the header's fields.
      numbers[std::string(TextOf(header.subject))] = {+header.number, +header.origin};
    }
    const RunResult real = bbs.Run(args, kPackDay);
    ASSERT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(CountLines(dry.out), CountLines(real.out)) << dry.out << real.out;
    // Keeps the comparison above from passing on two empty lists.
    ASSERT_FALSE(CountLines(real.out).empty());
    EXPECT_EQ(Numbers(dry.out, "Attachments that would be deleted", "bytes that would be freed"),
              Numbers(real.out, "Attachments deleted", "bytes freed"))
        << dry.out << real.out;
    // Only cases that renumber and include conference 1 have these details. /R alone renumbers
    // five messages (3, 6, 7, 8, 9 become 1 to 5), /P /R four.
    if (args.find("/R") != std::string::npos && args.find("/C:2") == std::string::npos) {
      const Renumbered changes = CountChanges(numbers, bbs.Headers(1));
      EXPECT_NE(dry.out.find("0001 Test conference"), std::string::npos);
      // The first conference's details follow its line.
      const std::string after_first = dry.out.substr(dry.out.find("0001 Test conference"));
      EXPECT_NE(after_first.find("     renumbered " + changes.renumbered +
                                 "; reply links changed " + changes.links_changed + "\n"),
                std::string::npos)
          << dry.out;
    }
  }
}

TEST(DryRun, ReasonsAttachmentsAndBytes) {
  TestInstallation bbs(Installation());
  AddAttachments(bbs);
  const RunResult dry = bbs.Run("--dry-run /p", kPackDay);
  ASSERT_EQ(dry.status, 0) << dry.err;
  // Removed: 4 deleted, 5 too old (with B.ZIP), 6 received private; 7 is permanent.
  EXPECT_NE(dry.out.find("0001 Test conference                                3       4       7\n"
                         "     deleted 1, older than the retention 1, received private 1\n"
                         "     attachments 2; bytes freed 922\n"),
            std::string::npos)
      << dry.out;
  // The second conference adds one deleted message. The total of bytes freed is below the first
  // conference's 922, so the second one's share is negative: 394 - 922 = -528.
  EXPECT_NE(dry.out.find("     Total                                          4       6      10\n"
                         "     deleted 2, older than the retention 1, received private 1\n"
                         "     attachments 2; bytes freed 394\n"),
            std::string::npos)
      << dry.out;
}

// Beside a node that holds a conference file open deny-write, and with the
// journal of an interrupted pack, the dry run still reads and reports.
TEST(DryRun, ReadsBesideANodeAndLeavesAnInterruptedPackToTheRealRun) {
  TestInstallation bbs(Installation());
  WriteBytes(bbs.Work("ORVPACK.JNL"),
             "ORVBBS JOURNAL 2\nconference 2\tbackup 0 renumber 0 highest 3\tR\t"
             ".M0002.PTR.999999999.0.tmp\tM0002.PTR\tM0002.PBR\n");
  // Taken after the journal is written, so the final comparison also proves that the dry run
  // neither removed nor finished it.
  const auto tree = Tree(bbs.dir());
  // Both streams must stay open until the run has ended, or nothing would be holding the files
  // while it reads.
  std::FILE* node = dos::fsopen(bbs.Work("M0001.PTR").c_str(), "r+b", dos::kDenyWrite);
  ASSERT_NE(node, nullptr);
  std::FILE* mconf = dos::fsopen(bbs.Work("MCONF.DAT").c_str(), "r+b", dos::kDenyWrite);
  ASSERT_NE(mconf, nullptr);
  const RunResult dry = bbs.Run("--dry-run", kPackDay);
  std::fclose(mconf);
  std::fclose(node);
  EXPECT_EQ(dry.status, 0) << dry.err;
  // No /P here, so the received private message 6 stays: 2 removed, 5 saved.
  EXPECT_NE(dry.out.find("0001 Test conference                                2       5       7\n"),
            std::string::npos)
      << dry.out;
  // The journal leads to a notice on the error stream only; the status stays 0.
  EXPECT_NE(dry.err.find("the next real run finishes the conferences it names first"), std::string::npos)
      << dry.err;
  EXPECT_EQ(Tree(bbs.dir()), tree);
}

TEST(DryRun, ADamagedConferenceIsReportedAsAPackWouldLeaveIt) {
  TestInstallation bbs(Installation());
  const std::string header_file = bbs.Work("M0001.PTR");
  // Two extra bytes leave the file's length no longer a whole number of header records.
  WriteBytes(header_file, ReadBytes(header_file) + "xx");
  const RunResult dry = bbs.Run("--dry-run", kPackDay);
  EXPECT_EQ(dry.status, 2);
  EXPECT_NE(dry.out.find("0001 Test conference                          Not packed\n"
                         "     M0001.PTR ends in a partial header record; orvcheck --fix sets it "
                         "aside; a pack leaves it as it is.\n"),
            std::string::npos)
      << dry.out;
  // The damage stops only its own conference; the next one is still reported.
  EXPECT_NE(dry.out.find("0002 Second "), std::string::npos) << dry.out;
  // The real run must end with the same status that the dry run gave.
  EXPECT_EQ(bbs.Run("", kPackDay).status, 2);
}

}  // namespace
