// DOS wildcards, directory search and the small file operations.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "dos/dos.h"
#include "peer_process.h"

namespace {

namespace fs = std::filesystem;

// Tests how DOS wildcards match names, and how searches and small file operations find files on a
// case-sensitive disk through DOS paths. The matching is checked by a table alone. The rest uses a
// scratch directory that an environment variable presents as drive C, filled with names in mixed
// case.
TEST(WildcardMatch, FollowsDos83Rules) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.BBS", "welcome.bbs", true},
      {"*.BBS", "NEWS.BBS", true},
      {"*.BBS", "welcome.ans", false},
      {"*.BBS", "welcome.bbs.old", false},
      {"*.BBS", "welcome", false},
      {"M????.PTR", "M0001.PTR", true},
      {"M????.PTR", "m1.ptr", true},  // '?' also matches the blank padding
      {"M????.PTR", "M00001.PTR", false},
      {"M????.PTR", "X0001.PTR", false},
      {"*.B?S", "x.bas", true},
      {"*.*", "README", true},
      {"*.*", "files.bin", true},
      {"*", "README", true},
      {"*", "files.bin", false},
      {"A*XYZ.TXT", "ABC.TXT", true},  // DOS ignores what follows '*'
      {"?.TXT", "ab.txt", false},
      {"USERS.DAT", "users.dat", true},
      {"USERS.DAT", "users.da", false},
      {"verylongname.*", "VeryLongName.text", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory whose name fits *.BBS, to show whether a search leaves directories out.
    fs::create_directories(root_ / "Display/dir.bbs");
    for (const char* name : {"welcome.bbs", "NEWS.BBS", "other.ans", "bulletin.BbS"}) {
      std::ofstream(root_ / (std::string("Display/") + name)) << "text";
    }
    ::setenv("ORVBBS_DRIVE_C", root_.path().c_str(), 1);
  }
  // The variable belongs to the whole process and would otherwise point later tests at a directory
  // of this one.
  void TearDown() override { ::unsetenv("ORVBBS_DRIVE_C"); }

  orvtest::ScratchDir root_;
};

TEST_F(FilesTest, FindFilesMatchesOrdinaryFilesWhateverTheirCase) {
  using Names = std::vector<std::string>;
  // The order is by byte value, so capitals come before small letters.
  EXPECT_EQ(dos::FindFiles("C:\\DISPLAY", "*.BBS"), (Names{"NEWS.BBS", "bulletin.BbS", "welcome.bbs"}));
  // The third argument lets directories in, which adds dir.bbs.
  EXPECT_EQ(dos::FindFiles("C:\\DISPLAY", "*.BBS", true),
            (Names{"NEWS.BBS", "bulletin.BbS", "dir.bbs", "welcome.bbs"}));
  EXPECT_EQ(dos::FindFiles("C:\\DISPLAY", "*.ANS"), (Names{"other.ans"}));
  EXPECT_TRUE(dos::FindFiles("C:\\MISSING", "*.*").empty());
  EXPECT_TRUE(dos::FindFiles("Q:\\DISPLAY", "*.*").empty());
}

TEST_F(FilesTest, FileOperationsFindNamesWhateverTheirCase) {
  EXPECT_TRUE(dos::Exists("C:\\DISPLAY\\WELCOME.BBS"));
  EXPECT_TRUE(dos::IsDirectory("C:\\DISPLAY"));
  EXPECT_FALSE(dos::IsDirectory("C:\\DISPLAY\\WELCOME.BBS"));
  EXPECT_FALSE(dos::Exists("C:\\DISPLAY\\NONE.BBS"));
  EXPECT_EQ(dos::FileLength("C:\\DISPLAY\\WELCOME.BBS"), 4);
  EXPECT_EQ(dos::FileLength("C:\\DISPLAY\\NONE.BBS"), -1);
  // A directory has no length to report and gives the same -1 as a missing file.
  EXPECT_EQ(dos::FileLength("C:\\DISPLAY"), -1);

  EXPECT_EQ(dos::MakeDirectory("C:\\MWORK"), dos::Error::kNone);
  EXPECT_TRUE(fs::is_directory(root_ / "MWORK"));
  // The name is taken although its case differs; otherwise a second directory would appear beside
  // MWORK.
  EXPECT_EQ(dos::MakeDirectory("C:\\mwork"), dos::Error::kAccessDenied);
  EXPECT_EQ(dos::MakeDirectory("C:\\NONE\\SUB"), dos::Error::kNotFound);
}

}  // namespace
