// An installation's directories and drive map, found once when a run starts.
#include "installation/installation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "installation/main_directory.h"
#include "support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;
using installation::Installation;

// ORVBBS_DRIVE_C belongs to the whole process, so it is cleared on both sides of each test. A
// value left by the shell or by an earlier test would otherwise enter the drive map that
// Installation::At takes.
class InstallationTest : public orvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ::unsetenv("ORVBBS_DRIVE_C");
  }
  void TearDown() override {
    ::unsetenv("ORVBBS_DRIVE_C");
    TempDirTest::TearDown();
  }
  void Touch(const fs::path& path) const { std::ofstream(dir_ / path) << "x"; }
};

TEST_F(InstallationTest, DirectoriesAndFilesAreFoundWhateverTheirLetterCase) {
  // The directories differ in letter case from the names asked for, and the wanted results below
  // carry the spelling found on disk. They are made before At, which looks for them once.
  fs::create_directories(dir_ / "bbs" / "mWork");
  fs::create_directories(dir_ / "bbs" / "Nwork");
  Touch("bbs/sysdat1.dat");
  Touch("bbs/mWork/Mconf.Dat");
  const Installation found = Installation::At((dir_ / "bbs").string());
  const std::string main = (dir_ / "bbs").string();
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {found.main_dir(), main},
      {found.work_dir(), main + "/mWork"},
      {found.node_work_dir(), main + "/Nwork"},
      {found.MainFile("SYSDAT1.DAT"), main + "/sysdat1.dat"},
      {found.WorkFile("MCONF.DAT"), main + "/mWork/Mconf.Dat"},
      {found.WorkFile("MCONF.DA$"), main + "/mWork/MCONF.DA$"},   // new: as given
      {found.NodeWorkFile("MAIN.MNU"), main + "/Nwork/MAIN.MNU"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(InstallationTest, MissingDirectoriesKeepTheirNames) {
  // The directory is empty here, so there is no spelling on disk to take over and the upper-case
  // default names remain.
  const Installation found = Installation::At(dir_.string());
  EXPECT_EQ(found.work_dir(), (dir_ / "MWORK").string());
  EXPECT_EQ(found.WorkFile("MCONF.DAT"), (dir_ / "MWORK" / "MCONF.DAT").string());
}

// The drive map is the one taken with the installation: a variable set later
// changes nothing, a drive the run inferred is added to it.
TEST_F(InstallationTest, DosPathsResolveThroughTheDriveMapOfTheRun) {
  fs::create_directories(dir_ / "dos" / "BBS" / "FILES");
  // Taken while the variable is unset, so drive C has no root in this map and the first Resolve
  // fails with kBadDrive.
  Installation found = Installation::At((dir_ / "dos" / "BBS").string());
  ::setenv("ORVBBS_DRIVE_C", (dir_ / "dos").c_str(), 1);
  EXPECT_EQ(found.Resolve("C:\\BBS\\FILES").error, dos::Error::kBadDrive);

  EXPECT_EQ(installation::CheckMainDirectoryIsCurrent("C:\\bbs\\", found), std::nullopt);
  const dos::Resolved files = found.Resolve("C:\\bbs\\files");
  ASSERT_EQ(files.error, dos::Error::kNone) << files.message;
  EXPECT_EQ(files.host, (dir_ / "dos" / "BBS" / "FILES").string());
}

TEST_F(InstallationTest, AnotherInstallationsMainDirectoryIsRefused) {
  fs::create_directories(dir_ / "one" / "BBS");
  fs::create_directories(dir_ / "two" / "BBS");
  ::setenv("ORVBBS_DRIVE_C", (dir_ / "two").c_str(), 1);
  Installation found = Installation::At((dir_ / "one" / "BBS").string());
  const auto mismatch = installation::CheckMainDirectoryIsCurrent("C:\\BBS\\", found);
  ASSERT_TRUE(mismatch.has_value());
  // The message has to give the setting that would fit this installation, with the parent of its
  // BBS directory as the drive's root.
  EXPECT_NE(mismatch->find("ORVBBS_DRIVE_C=" + (dir_ / "one").string()), std::string::npos)
      << *mismatch;
}

}  // namespace
