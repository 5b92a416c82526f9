// Owners, groups and modes of new files: the file replaced or copied lends
// its own, a file new in a directory those of the directory's files, never
// wider than any of them. Owners other than the caller need root.
#include "dos/file_ownership.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "support/files.h"
#include "support/temp_dir_test.h"

namespace fs = std::filesystem;

namespace {

using orvtest::WriteFile;

class FileOwnershipTest : public orvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ::umask(022);
  }
  // A file of `mode`, owned by uid and gid `owner` where the test may give
  // it away.
  void MakeFile(const fs::path& path, mode_t mode, uid_t owner) {
    WriteFile(path, "x");
    ::chmod(path.c_str(), mode);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
  }
  static struct stat StatOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
  }
  uid_t Owner(uid_t wanted) const { return ::geteuid() == 0 ? wanted : ::geteuid(); }
};

TEST_F(FileOwnershipTest, ANewFileTakesItsDirectorysFilesNeverWider) {
  const fs::path dir = dir_ / "MWORK";
  fs::create_directories(dir);
  MakeFile(dir / "M0001.PTR", 0660, 1234);
  MakeFile(dir / "M0001.TXT", 0640, 1234);
  MakeFile(dir / "README", 0664, 4321);
  MakeFile(dir / ".M0001.PTR.99.0.tmp", 0600, 99);  // a temporary file: not counted
  const dos::FileOwnership model = dos::OwnershipForNewFileIn(dir.string());
  EXPECT_EQ(model.uid, Owner(1234));
  EXPECT_EQ(model.mode, 0640u);

  // Through the shared-file layer and through a replacement alike.
  const dos::OpenResult opened = dos::OpenShared((dir / "ORVPACK.RUN").string(), "wb", dos::kDenyWrite);
  ASSERT_NE(opened.stream, nullptr);
  std::fclose(opened.stream);
  dos::FileReplacement files_bin;
  ASSERT_TRUE(files_bin.Create((dir / "FILES.BIN").string()));
  ASSERT_TRUE(files_bin.Commit());
  for (const char* name : {"ORVPACK.RUN", "FILES.BIN"}) {
    const struct stat info = StatOf(dir / name);
    EXPECT_EQ(info.st_uid, Owner(1234)) << name;
    EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
  }
}

TEST_F(FileOwnershipTest, AnEmptyDirectoryLendsItsOwnOwnerAndReadWriteBits) {
  const fs::path dir = dir_ / "EMPTY";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0750);
  const dos::FileOwnership model = dos::OwnershipForNewFileIn(dir.string());
  EXPECT_EQ(model.uid, ::geteuid());
  EXPECT_EQ(model.mode, 0640u);
}

TEST_F(FileOwnershipTest, AReplacementKeepsTheReplacedFilesAndACopyTheCopiedFiles) {
  MakeFile(dir_ / "USERS.DAT", 0660, 1234);
  MakeFile(dir_ / "USERS.IDX", 0600, 1234);
  MakeFile(dir_ / "MCONF.DAT", 0640, 1234);
  dos::FileReplacement users;
  ASSERT_TRUE(users.Create((dir_ / "USERS.DAT").string()));
  ASSERT_TRUE(users.Commit());
  dos::FileReplacement copy;
  ASSERT_TRUE(copy.Create((dir_ / "MCONF.DA$").string(),
                          dos::OwnershipOf((dir_ / "MCONF.DAT").string())));
  ASSERT_TRUE(copy.Commit());
  EXPECT_EQ(StatOf(dir_ / "USERS.DAT").st_mode & 07777, 0660u);
  EXPECT_EQ(StatOf(dir_ / "USERS.DAT").st_uid, Owner(1234));
  EXPECT_EQ(StatOf(dir_ / "MCONF.DA$").st_mode & 07777, 0640u);
  EXPECT_EQ(StatOf(dir_ / "MCONF.DA$").st_gid, ::geteuid() == 0 ? 1234u : ::getegid());
}

}  // namespace
