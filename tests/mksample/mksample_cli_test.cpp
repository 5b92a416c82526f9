// The command line, determinism and the distribution files.
#include <filesystem>
#include <fstream>

#include "sample_fixture.h"

namespace {

namespace fs = std::filesystem;

// Each run gets a drive of its own, and ReadTree keys the files by their path below ORVBBS, so the
// two trees match only if neither the time of the run nor the host path reaches the output. The
// empty first case covers the defaults.
TEST_F(MksampleTest, SameArgumentsGiveTheSameBytes) {
  const std::vector<std::string> cases = {
      "", "--aliases --seed 99", "--release 4.x", "--release 3.3", "--release 2.1",
      "--conferences 1 --messages 3 --users 0 --areas 0", "--distribution"};
  for (const std::string& arguments : cases) {
    SCOPED_TRACE(arguments);
    std::map<std::string, std::string> trees[2];
    for (int run = 0; run < 2; ++run) {
      const std::string drive = root_ + "/run" + std::to_string(run);
      fs::create_directories(drive);
      const RunResult result = Run(drive + "/ORVBBS " + arguments, {"ORVBBS_DRIVE_C=" + drive});
      ASSERT_EQ(result.status, 0) << result.err;
      trees[run] = ReadTree(drive + "/ORVBBS");
      fs::remove_all(drive);
    }
    // Two empty trees would compare equal, so the tree must also have more than three entries.
    EXPECT_GT(trees[0].size(), 3u);
    EXPECT_TRUE(trees[0] == trees[1]);
  }
}

// Both directories must really hold M0001.TXT: ReadFile gives an empty string for a missing file,
// and two of those would fail the comparison.
TEST_F(MksampleTest, AnotherSeedGivesOtherMessages) {
  const std::string one = Make("ONE", "--seed 1");
  const std::string two = Make("TWO", "--seed 2");
  EXPECT_NE(ReadFile(one + "/MWORK/M0001.TXT"), ReadFile(two + "/MWORK/M0001.TXT"));
}

TEST_F(MksampleTest, HelpPrintsTheUsageAndTouchesNothing) {
  for (const char* option : {"--help", "-h", "/?"}) {
    const RunResult run = Run(root_ + "/ORVBBS " + option, {"ORVBBS_DRIVE_C=" + root_});
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_NE(run.out.find("usage: mksample DIR"), std::string::npos) << option;
    EXPECT_FALSE(FileExists(root_ + "/ORVBBS")) << option;
  }
  const RunResult run = Run(root_ + "/ORVBBS --version", {"ORVBBS_DRIVE_C=" + root_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "mksample (OrvBBS maintenance suite) 5.0\n");
  EXPECT_FALSE(FileExists(root_ + "/ORVBBS"));
}

TEST_F(MksampleTest, BadArgumentsAreRefusedWithAMessage) {
  // Each message is looked for as a part of standard error. In the combined case, a USERS.SUP
  // record with ten bytes per conference and two per area would take 6000 * 10 + 3000 * 2 = 66000
  // bytes, more than 65535.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "which directory"},
      {"ORVBBS --release 6.0", "--release"},
      {"ORVBBS --users 10923", "--users"},
      {"ORVBBS --conferences 6554", "--conferences"},
      {"ORVBBS --conferences 6000 --areas 3000", "65535"},
      {"ORVBBS --messages -1", "--messages"},
      {"ORVBBS --messages", "--messages"},
      {"ORVBBS --text-bytes 0", "--text-bytes"},
      {"ORVBBS --release 3.3 --aliases", "--aliases"},
      {"ORVBBS --frobnicate", "--frobnicate"},
      {"ORVBBS OTHER", "OTHER"}};
  for (const auto& [arguments, message] : cases) {
    // Only the first word gets the root in front, so OTHER stays a bare second argument; the empty
    // case passes no directory at all.
    const std::string line = arguments.empty() ? "" : root_ + "/" + arguments;
    const RunResult run = Run(line, {"ORVBBS_DRIVE_C=" + root_});
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_NE(run.err.find(message), std::string::npos) << arguments << ": " << run.err;
    EXPECT_FALSE(FileExists(root_ + "/ORVBBS")) << arguments;
  }
}

TEST_F(MksampleTest, ConferenceWithoutFilesLosesStaleOnes) {
  fs::create_directories(root_ + "/ORVBBS/MWORK");
  // The stream is a temporary that closes at the end of the statement, so the stale file is on
  // disk before Make runs.
  std::ofstream(root_ + "/ORVBBS/MWORK/M0002.PTR") << "left from before";
  const std::string dir = Make("ORVBBS");
  EXPECT_FALSE(FileExists(dir + "/MWORK/M0002.PTR"));
}

TEST_F(MksampleTest, DistributionHoldsTheFilesInstallCopies) {
  const std::string dir = root_ + "/DIST";
  const RunResult run = Run(dir + " --distribution", {});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> programs = {"BOARDSRV.EXE", "ZXPROT.EXE",  "AREATOOL.EXE",
                                             "ORVPACK.EXE",  "ORVMAN.EXE",  "NDXGEN.EXE",
                                             "LISTBIN.EXE"};
  for (const std::string& name : programs) {
    const std::string bytes = ReadFile(dir + "/" + name);
    // The three extra characters are the " - " after the name. A missing file reads as empty and
    // fails here without an exception.
    EXPECT_EQ(bytes.substr(0, name.size() + 3), name + " - ") << name;
  }
  // The sizes lie at 61440 bytes, one byte above that and at exactly twice that.
  EXPECT_EQ(fs::file_size(dir + "/ZXPROT.EXE"), 61440u);
  EXPECT_EQ(fs::file_size(dir + "/AREATOOL.EXE"), 61441u);
  EXPECT_EQ(fs::file_size(dir + "/ORVMAN.EXE"), 2u * 61440);
  for (const char* name : {"LANGUAGE.001", "MAIN.MNU", "FILES.MNU", "MESSAGE.MNU", "SYSOP.MNU",
                           "LCHAT.BBS", "FSCREEN.BBS"})
    EXPECT_FALSE(DosLines(ReadFile(dir + "/" + name)).empty()) << name;
  // ReadTree also lists directories, so 7 programs and 7 text files leave no room for a
  // subdirectory or a stray file.
  EXPECT_EQ(ReadTree(dir).size(), programs.size() + 7);
}

}  // namespace
