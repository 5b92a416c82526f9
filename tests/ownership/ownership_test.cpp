// Owners, groups and modes across the programs: on an installation whose
// files belong to the BBS user (uid and gid 1234 here) with mode 0660, every
// program run as root leaves every file it replaces or creates with that
// owner, group and mode, never wider, although its umask would give 0644.
// Without root the owner part cannot be tested (chown is refused), the modes
// still are.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kBbsUser = 1234;
constexpr gid_t kBbsGroup = 1234;
constexpr mode_t kBbsMode = 0660;

class OwnershipTest : public orvtest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    root_ = ::geteuid() == 0;
    uid_ = root_ ? kBbsUser : ::geteuid();
    gid_ = root_ ? kBbsGroup : ::getegid();
    bbs_ = fs::path(dir_) / "BBS";
  }

  // Runs build/bin/<program> with `args` in `dir`, headless, with umask 022.
  int Run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      ::umask(022);
      ::setenv("ORVBBS_UI", "headless", 1);
      ::setenv("ORVBBS_RETRY_MS", "1", 1);
      ::setenv("ORVBBS_DRIVE_C", dir_.c_str(), 1);
      const std::string path = std::string(ORVBBS_BIN) + "/" + program;
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      if (std::freopen("/dev/null", "r", stdin) == nullptr ||
          std::freopen((dir_ / (program + ".out")).c_str(), "w", stdout) == nullptr) {
        ::_exit(127);
      }
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // A sample installation of `release`, every file the BBS user's, 0660.
  bool Sample(const std::string& release) {
    fs::remove_all(bbs_);
    if (!fs::exists(std::string(ORVBBS_BIN) + "/mksample")) return false;
    if (Run("mksample", {bbs_.string(), "--release", release, "--conferences", "4", "--messages",
                         "120", "--users", "8", "--areas", "2"},
            dir_) != 0) {
      return false;
    }
    for (const auto& entry : fs::recursive_directory_iterator(bbs_)) {
      if (root_) ::lchown(entry.path().c_str(), kBbsUser, kBbsGroup);
      if (entry.is_regular_file()) ::chmod(entry.path().c_str(), kBbsMode);
    }
    return true;
  }

  // Every file of the installation still the BBS user's, mode 0660.
  std::string Differences() const {
    std::string list;
    for (const auto& entry : fs::recursive_directory_iterator(bbs_)) {
      struct stat info {};
      if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &info) != 0) continue;
      if (info.st_uid != uid_ || info.st_gid != gid_ || (info.st_mode & 07777) != kBbsMode) {
        char line[256];
        std::snprintf(line, sizeof line, "%s: %u:%u %04o\n",
                      fs::relative(entry.path(), bbs_).c_str(), info.st_uid, info.st_gid,
                      info.st_mode & 07777);
        list += line;
      }
    }
    return list;
  }

  bool root_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  fs::path bbs_;
};

TEST_F(OwnershipTest, ProgramsOnAFiveInstallationKeepOwnersAndModes) {
  if (!root_) std::fprintf(stderr, "not root: only the modes are checked\n");
  ASSERT_TRUE(Sample("5.0")) << "mksample not built";
  fs::remove(bbs_ / "MWORK" / "FILES.BIN");  // made new by listbin

  EXPECT_EQ(Run("orvpack", {"/R"}, bbs_), 0);
  EXPECT_EQ(Differences(), "") << "after orvpack /R";
  EXPECT_EQ(Run("orvpack", {}, bbs_), 0);
  EXPECT_EQ(Differences(), "") << "after orvpack";

  EXPECT_EQ(Run("listbin", {}, bbs_), 0);
  ASSERT_TRUE(fs::exists(bbs_ / "MWORK" / "FILES.BIN"));
  EXPECT_EQ(Differences(), "") << "after listbin (FILES.BIN new)";
  EXPECT_EQ(Run("listbin", {}, bbs_), 0);
  EXPECT_EQ(Differences(), "") << "after listbin (FILES.BIN replaced)";

  // A partial user record: --fix moves it to a side file and rebuilds.
  std::ofstream(bbs_ / "MWORK" / "USERS.DAT", std::ios::app | std::ios::binary) << "partial";
  EXPECT_NE(Run("orvcheck", {"--fix"}, bbs_), 1);
  EXPECT_EQ(Differences(), "") << "after orvcheck --fix";

  EXPECT_EQ(Run("ctltovar", {}, bbs_ / "DISPLAY"), 0);
  EXPECT_EQ(Differences(), "") << "after ctltovar";
}

TEST_F(OwnershipTest, ConvertersKeepOwnersAndModes) {
  struct Case {
    const char* release;
    const char* program;
  };
  for (const Case c : {Case{"2.1", "up21to30"}, Case{"3.3", "up33to40"}, Case{"4.x", "up4xto50"}}) {
    SCOPED_TRACE(c.program);
    ASSERT_TRUE(Sample(c.release)) << "mksample not built";
    EXPECT_EQ(Run(c.program, {}, bbs_), 0);
    EXPECT_EQ(Differences(), "");
  }
}

}  // namespace
