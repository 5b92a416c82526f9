// The converters' journal: a committed line is finished by the next run, a
// line cut short by a kill counts as not written, and a damaged line cannot
// make a run rename or delete files that are not its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/journal.h"
#include "fixture.h"

namespace {

using namespace convert_test;

class ConverterJournalTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string dir_;
};

TEST_F(ConverterJournalTest, TheNextRunFinishesACommittedLine) {
  WriteFile(dir_ + "/M0001.PTR", "old headers");
  WriteFile(dir_ + "/.M0001.PTR.42.0.tmp", "new headers");
  WriteFile(dir_ + "/M0001.LMR", "per-user");
  // The line as a run killed right after writing it leaves it.
  WriteFile(dir_ + "/TEST.JNL",
            "ORVBBS JOURNAL 2\nconference 1\t\tR\t.M0001.PTR.42.0.tmp\tM0001.PTR\t"
            ".M0001.PTR.TEST.old\tD\t\tM0001.LMR\t.M0001.LMR.TEST.old\nconference 2");
  convert::Journal journal(dir_, "TEST");
  std::string error;
  ASSERT_TRUE(journal.Resume(error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(journal.Done("conference 1"));
  EXPECT_FALSE(journal.Done("conference 2"));  // cut short
  EXPECT_EQ(ReadFile(dir_ + "/M0001.PTR"), "new headers");
  EXPECT_FALSE(FileExists(dir_ + "/.M0001.PTR.42.0.tmp"));
  EXPECT_FALSE(FileExists(dir_ + "/M0001.LMR"));

  // A later line starts on a line of its own; a complete run removes it all.
  WriteFile(dir_ + "/.MAIN.MNU.77.0.tmp", "new menu");
  ASSERT_TRUE(journal.Commit("menu MAIN", {{dir_ + "/.MAIN.MNU.77.0.tmp", dir_ + "/MAIN.MNU"}},
                             {}, error))
      << error;
  EXPECT_EQ(ReadFile(dir_ + "/MAIN.MNU"), "new menu");
  convert::Journal again(dir_, "TEST");
  ASSERT_TRUE(again.Resume(error));
  EXPECT_TRUE(again.Done("conference 1"));
  EXPECT_TRUE(again.Done("menu MAIN"));
  EXPECT_EQ(ReadFile(dir_ + "/.M0001.PTR.TEST.old"), "old headers");  // kept until the end
  ASSERT_TRUE(again.Finish(error));
  EXPECT_FALSE(FileExists(dir_ + "/TEST.JNL"));
  EXPECT_FALSE(FileExists(dir_ + "/.M0001.PTR.TEST.old"));
  EXPECT_FALSE(FileExists(dir_ + "/.M0001.LMR.TEST.old"));
  convert::Journal none(dir_, "TEST");
  EXPECT_FALSE(none.Resume(error));
}

TEST_F(ConverterJournalTest, RollingBackPutsEveryFileBack) {
  WriteFile(dir_ + "/USERS.DAT", "old users");
  WriteFile(dir_ + "/M0001.WAT", "waiting");
  WriteFile(dir_ + "/.USERS.DAT.9.0.tmp", "new users");
  WriteFile(dir_ + "/.USERS.SUP.9.0.tmp", "supplemental");
  convert::Journal journal(dir_, "TEST");
  std::string error;
  ASSERT_TRUE(journal.Commit("USERS.DAT", {{dir_ + "/.USERS.DAT.9.0.tmp", dir_ + "/USERS.DAT"}}, {}, error));
  ASSERT_TRUE(journal.Commit("USERS.SUP", {{dir_ + "/.USERS.SUP.9.0.tmp", dir_ + "/USERS.SUP"}},
                             {dir_ + "/M0001.WAT"}, error));
  EXPECT_EQ(ReadFile(dir_ + "/USERS.DAT"), "new users");
  EXPECT_FALSE(FileExists(dir_ + "/M0001.WAT"));

  // Killed while rolling back: the next run finishes putting the files back.
  WriteFile(dir_ + "/TEST.JNL", ReadFile(dir_ + "/TEST.JNL") + "*roll back*\n");
  convert::Journal next(dir_, "TEST");
  EXPECT_FALSE(next.Resume(error));
  EXPECT_EQ(error, "");
  const std::map<std::string, std::string> before = {{"M0001.WAT", "waiting"},
                                                     {"USERS.DAT", "old users"}};
  EXPECT_EQ(Tree(dir_), before);

  WriteFile(dir_ + "/.USERS.DAT.9.0.tmp", "new users");
  ASSERT_TRUE(next.Commit("USERS.DAT", {{dir_ + "/.USERS.DAT.9.0.tmp", dir_ + "/USERS.DAT"}}, {}, error));
  ASSERT_TRUE(next.RollBack(error)) << error;
  EXPECT_EQ(Tree(dir_), before);
}

// A kept version that this journal did not make (another converter's, or
// one left by a run whose journal is gone) is never put back: Ctrl-C
// restores the file as this run found it.
TEST_F(ConverterJournalTest, RollingBackNeverRestoresAStaleKeptVersion) {
  for (const char* stale : {".USERS.DAT.old", ".USERS.DAT.OTHER.old", ".USERS.DAT.TEST.old"}) {
    SCOPED_TRACE(stale);
    std::filesystem::remove_all(dir_);
    WriteFile(dir_ + "/USERS.DAT", "users as found");
    WriteFile(dir_ + "/" + stale, "users of an older release");
    WriteFile(dir_ + "/.USERS.DAT.9.0.tmp", "new users");
    convert::Journal journal(dir_, "TEST");
    std::string error;
    ASSERT_TRUE(journal.Commit("USERS.DAT", {{dir_ + "/.USERS.DAT.9.0.tmp", dir_ + "/USERS.DAT"}},
                               {}, error))
        << error;
    ASSERT_TRUE(journal.RollBack(error)) << error;
    EXPECT_EQ(ReadFile(dir_ + "/USERS.DAT"), "users as found");
  }
}

TEST_F(ConverterJournalTest, ADamagedLineTouchesNothingOutsideItsFiles) {
  const std::string outside = dir_ + "_outside";
  WriteFile(outside + "/KEEP.DAT", "keep");
  WriteFile(dir_ + "/USERS.DAT", "users");
  const std::string relative = "../" + std::filesystem::path(outside).filename().string();
  for (const std::string& line :
       {"x\t\tR\t" + relative + "/KEEP.DAT\tUSERS.DAT\t\n",
        "x\t\tR\tUSERS.DAT\t" + relative + "/KEEP.DAT\t\n",
        "x\t\tD\t\t" + relative + "/KEEP.DAT\t\n"}) {
    WriteFile(dir_ + "/TEST.JNL", "ORVBBS JOURNAL 2\n" + line);
    convert::Journal journal(dir_, "TEST");
    std::string error;
    EXPECT_TRUE(journal.Resume(error));
    EXPECT_NE(error, "") << line;
    EXPECT_EQ(ReadFile(outside + "/KEEP.DAT"), "keep") << line;
    EXPECT_EQ(ReadFile(dir_ + "/USERS.DAT"), "users") << line;
  }
}

}  // namespace
