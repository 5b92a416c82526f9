// The converters in a sysop's real life: killed and run again, run twice,
// started on the wrong release or in an empty directory, with a drive
// variable pointing at another installation, interrupted with Ctrl-C, and
// started twice at once. Installations come from mksample.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "records/records.h"
#include "records/text.h"

namespace {

using namespace std::string_literals;
using namespace convert_test;
using FileTree = std::map<std::string, std::string>;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The paths whose content differs, for a readable failure.
std::string Differences(const FileTree& actual, const FileTree& expected) {
  std::string list;
  for (const auto& [path, content] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      list += "missing " + path + "\n";
    } else if (found->second != content) {
      list += "differs " + path + "\n";
    }
  }
  for (const auto& [path, content] : actual) {
    if (expected.count(path) == 0) list += "extra " + path + "\n";
  }
  return list;
}

void Restore(const std::string& dir, const FileTree& tree) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [path, content] : tree) {
    if (content == "<dir>") {
      std::filesystem::create_directories(dir + "/" + path);
    } else {
      WriteFile(dir + "/" + path, content);
    }
  }
}

class SafetyTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = root_ + "/BBS";
    env_ = {"ORVBBS_DRIVE_C=" + root_};
  }
  // A sample installation in root/BBS; false without mksample.
  bool Sample(const std::string& release, const std::string& options) {
    if (!MakeSample(root_, release, options)) return false;
    original_ = Tree(dir_);
    return true;
  }
  RunResult Run(const std::string& program) { return RunProgram(program, dir_, 0, env_); }
  // The files one uninterrupted run leaves; the installation is then put
  // back as it was.
  FileTree Uninterrupted(const std::string& program) {
    const RunResult run = Run(program);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const FileTree tree = Tree(dir_);
    Restore(dir_, original_);
    return tree;
  }
  // Waits until `path` exists or the process has ended.
  bool WaitForFile(const Started& started, const std::string& path) {
    for (int i = 0; i < 30000; ++i) {
      if (FileExists(path)) return true;
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid != 0) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string root_, dir_;
  std::vector<std::string> env_;
  FileTree original_;
};

constexpr const char* kSampleOptions =
    "--seed 5 --conferences 4 --messages 60 --users 6 --areas 3";

// UP4XTO50 stopped after some menus are converted: the next run converts
// the others, and no menu twice.
TEST_F(SafetyTest, Up4xTo50StoppedAmongTheMenusConvertsEachMenuOnce) {
  if (!Sample("4.x", kSampleOptions)) GTEST_SKIP() << "mksample not built";
  const FileTree expected = Uninterrupted("up4xto50");
  const std::string files_menu = dir_ + "/NWORK/FILES.MNU";
  const std::string menu = ReadFile(files_menu);
  std::filesystem::remove(files_menu);
  std::filesystem::create_directory(files_menu);  // cannot be read
  RunResult run = Run("up4xto50");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "FILES.MNU")) << run.err;

  std::filesystem::remove(files_menu);
  WriteFile(files_menu, menu);
  run = Run("up4xto50");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Differences(Tree(dir_), expected), "");
}

// UP33TO40 stopped in step 5: USERS.SUP is made and the old per-user files
// are gone, yet the next run finishes the lists.
TEST_F(SafetyTest, Up33To40StoppedAmongTheListsFinishesThem) {
  if (!Sample("3.3", kSampleOptions)) GTEST_SKIP() << "mksample not built";
  const FileTree expected = Uninterrupted("up33to40");
  const std::string list = dir_ + "/FILES/AREA2.LST";
  const std::string text = ReadFile(list);
  std::filesystem::remove(list);
  std::filesystem::create_directory(list);  // cannot be read
  RunResult run = Run("up33to40");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(FileExists(dir_ + "/MWORK/M0001.LMR"));

  std::filesystem::remove(list);
  WriteFile(list, text);
  run = Run("up33to40");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Differences(Tree(dir_), expected), "");
}

// A second run (as after a kill at the very end) finds the work done.
TEST_F(SafetyTest, ASecondRunFindsTheConversionDone) {
  struct Case {
    const char* program;
    const char* release;
    const char* done;
  };
  for (const Case& c : {Case{"up21to30", "2.1", "already release 3.x"},
                        Case{"up33to40", "3.3", "already release 4.x"},
                        Case{"up4xto50", "4.x", "already release 5.0"}}) {
    std::filesystem::remove_all(dir_);
    // 25 conferences: the 4.0 MCONF.DAT then holds whole 100-byte records too.
    ASSERT_TRUE(Sample(c.release, "--seed 9 --conferences 25 --messages 60 --users 3 --areas 2"))
        << "mksample not built";
    RunResult run = Run(c.program);
    ASSERT_EQ(run.status, 0) << c.program << run.out << run.err;
    const FileTree converted = Tree(dir_);
    run = Run(c.program);
    EXPECT_EQ(run.status, 0) << c.program << run.err;
    EXPECT_TRUE(Contains(run.out, c.done)) << c.program << run.out;
    EXPECT_EQ(Differences(Tree(dir_), converted), "") << c.program;
  }
}

// The wrong release, or no installation at all: one line, status 1,
// nothing touched.
TEST_F(SafetyTest, TheWrongReleaseIsRefusedBeforeAnyWrite) {
  struct Case {
    const char* program;
    const char* release;
    const char* message;
  };
  for (const Case& c :
       {Case{"up33to40", "2.1", "This installation's data is release 2.1; run up21to30 first."},
        Case{"up4xto50", "2.1", "This installation's data is release 2.1; run up21to30 first."},
        Case{"up4xto50", "3.3", "This installation's data is release 3.x; run up33to40 first."}}) {
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(Sample(c.release, kSampleOptions)) << "mksample not built";
    const RunResult run = Run(c.program);
    EXPECT_EQ(run.status, 1) << c.program << " on " << c.release;
    EXPECT_TRUE(Contains(run.err, c.message)) << c.program << run.err;
    EXPECT_EQ(Differences(Tree(dir_), original_), "") << c.program << " on " << c.release;
  }
  const std::string empty = root_ + "/EMPTY";
  std::filesystem::create_directories(empty);
  for (const char* program : {"up21to30", "up33to40", "up4xto50"}) {
    const RunResult run = RunProgram(program, empty);
    EXPECT_EQ(run.status, 1) << program;
    EXPECT_TRUE(Contains(run.err, "No OrvBBS installation in " + empty)) << program << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(empty)) << program;
  }
}

// A conference converted by a run that stopped, when the size of its new
// header file divides both header sizes: content, not size, tells that it
// is converted (even without the journal of that run).
TEST_F(SafetyTest, Up21To30TellsAConvertedConferenceByContent) {
  const auto second_header = [](bool readable) {
    omessptr header{};
    SetText(header.date, "03/04/93");
    header.number = 1;
    header.offset = readable ? 0 : 5000;
    return Bytes(header);
  };
  const auto build = [&](const std::string& mwork, bool second_readable) {
    sysdat1 system{};
    system.version_major = 2;
    system.version_minor = 1;
    WriteFile(mwork + "/../SYSDAT1.DAT", Bytes(system));
    omessconf record{};
    SetText(record.desc, "Talk");
    WriteFile(mwork + "/MCONF.DAT", Bytes(record) + Bytes(record));
    std::string ptr, txt;
    for (int k = 1; k <= 70; ++k) {  // 70 headers of 158 bytes are 79 of 140
      omessptr header{};
      SetText(header.date, "03/04/93");
      SetText(header.from, "Ann");
      header.number = k;
      header.offset = static_cast<std::int32_t>(txt.size());
      ptr += Bytes(header);
      txt += "Line " + std::to_string(k) + "\0\0"s;
    }
    WriteFile(mwork + "/M0001.PTR", ptr);
    WriteFile(mwork + "/M0001.TXT", txt);
    WriteFile(mwork + "/M0002.PTR", second_header(second_readable));
    WriteFile(mwork + "/M0002.TXT", "Hello\0\0"s);
  };
  build(dir_ + "/MWORK", false);
  RunResult run = Run("up21to30");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "Conference 2: message 1: its text cannot be read")) << run.err;
  EXPECT_EQ(ReadFile(dir_ + "/MWORK/M0001.PTR").size(), 70 * sizeof(messptr30));
  // As an earlier version of the program left it: no journal.
  for (const char* file : {"UP21TO30.JNL", ".M0001.PTR.UP21TO30.old", ".M0001.TXT.UP21TO30.old"}) {
    std::filesystem::remove(dir_ + "/MWORK/" + file);
  }

  WriteFile(dir_ + "/MWORK/M0002.PTR", second_header(true));
  run = Run("up21to30");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  build(root_ + "/FRESH/MWORK", true);
  ASSERT_EQ(RunProgram("up21to30", root_ + "/FRESH").status, 0);
  EXPECT_EQ(Differences(Tree(dir_ + "/MWORK"), Tree(root_ + "/FRESH/MWORK")), "");
}

// A drive variable pointing at another installation: neither is touched.
TEST_F(SafetyTest, Up33To40RefusesAMainDirectoryThatIsNotHere) {
  if (!Sample("3.3", kSampleOptions)) GTEST_SKIP() << "mksample not built";
  const std::string other_root = root_ + "/OTHER";
  ASSERT_TRUE(MakeSample(other_root, "3.3", kSampleOptions));
  const FileTree other = Tree(other_root + "/BBS");
  const RunResult run = RunProgram("up33to40", dir_, 0, {"ORVBBS_DRIVE_C=" + other_root});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, other_root + "/BBS")) << run.err;
  EXPECT_TRUE(Contains(run.err, dir_)) << run.err;
  EXPECT_TRUE(Contains(run.err, "ORVBBS_DRIVE_C")) << run.err;
  EXPECT_EQ(Differences(Tree(dir_), original_), "");
  EXPECT_EQ(Differences(Tree(other_root + "/BBS"), other), "");
}

struct ProgramCase {
  const char* program;
  const char* release;
  const char* journal;
};
constexpr ProgramCase kPrograms[] = {{"up21to30", "2.1", "UP21TO30.JNL"},
                                     {"up33to40", "3.3", "UP33TO40.JNL"},
                                     {"up4xto50", "4.x", "UP4XTO50.JNL"}};
constexpr const char* kLargerSample =
    "--seed 11 --conferences 6 --messages 2500 --users 300 --areas 4";

// Killed once or twice at points after its first commit, then run again:
// the files are those of one uninterrupted run.
TEST_F(SafetyTest, KilledAndRunAgainEndsAsOneRun) {
  for (const ProgramCase& c : kPrograms) {
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(Sample(c.release, kLargerSample)) << "mksample not built";
    const FileTree expected = Uninterrupted(c.program);
    for (const int delay_ms : {0, 15, 60}) {
      Restore(dir_, original_);
      for (int kill_number = 0; kill_number < 2; ++kill_number) {
        const Started started = StartProgram(c.program, dir_, 0, env_);
        WaitForFile(started, dir_ + "/MWORK/" + c.journal);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(started.pid, SIGKILL);
        FinishProgram(started);
      }
      const RunResult run = Run(c.program);
      EXPECT_EQ(run.status, 0) << c.program << " after kills at " << delay_ms << " ms\n"
                               << run.out << run.err;
      EXPECT_EQ(Differences(Tree(dir_), expected), "")
          << c.program << " after kills at " << delay_ms << " ms";
    }
  }
}

// Ctrl-C puts every file back as it was, removes the temporary files and
// says so; the next run does the whole work.
TEST_F(SafetyTest, CtrlCPutsEveryFileBackAndTheNextRunConverts) {
  if (!Sample("3.3", kLargerSample)) GTEST_SKIP() << "mksample not built";
  const FileTree expected = Uninterrupted("up33to40");
  const Started started = StartProgram("up33to40", dir_, 0, env_);
  ASSERT_TRUE(WaitForFile(started, dir_ + "/MWORK/UP33TO40.JNL"));
  kill(started.pid, SIGINT);
  RunResult run = FinishProgram(started);
  EXPECT_EQ(run.status, 130);
  EXPECT_TRUE(Contains(run.err, "up33to40: interrupted by Ctrl-C during the conversion: every "
                                "file is as it was before the conversion.\n"))
      << run.err;
  EXPECT_EQ(Differences(Tree(dir_), original_), "");
  run = Run("up33to40");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Differences(Tree(dir_), expected), "");
}

// The packer's backup header files (Mnnnn.PBR, in the old layout) go with
// their conference's journal unit: Ctrl-C puts them back with every other
// file, and a complete run leaves none behind, in particular no empty one
// beside an empty conference.
TEST_F(SafetyTest, BackupHeaderFilesGoWithTheirConference) {
  for (const ProgramCase& c : kPrograms) {
    SCOPED_TRACE(c.program);
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(Sample(c.release, kLargerSample)) << "mksample not built";
    const std::string mwork = dir_ + "/MWORK";
    ASSERT_EQ(ReadFile(mwork + "/M0004.PTR"), "");  // the sample's empty conference
    WriteFile(mwork + "/M0001.PBR", ReadFile(mwork + "/M0001.PTR").substr(1000));
    WriteFile(mwork + "/M0004.PBR", "headers the last pack removed");
    original_ = Tree(dir_);

    const Started started = StartProgram(c.program, dir_, 0, env_);
    ASSERT_TRUE(WaitForFile(started, mwork + "/" + c.journal));
    kill(started.pid, SIGINT);
    RunResult run = FinishProgram(started);
    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_EQ(Differences(Tree(dir_), original_), "");

    run = Run(c.program);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const auto& [path, content] : Tree(dir_)) {
      EXPECT_FALSE(path.ends_with(".PBR")) << path << " is left, " << content.size() << " bytes";
    }
  }
}

// A second run while one works refuses at once and changes nothing.
TEST_F(SafetyTest, ASecondRunAtTheSameTimeRefuses) {
  if (!Sample("3.3", kLargerSample)) GTEST_SKIP() << "mksample not built";
  const FileTree expected = Uninterrupted("up33to40");
  const Started first = StartProgram("up33to40", dir_, 0, env_);
  ASSERT_TRUE(WaitForFile(first, dir_ + "/MWORK/UP33TO40.JNL"));
  const RunResult second = RunProgram("up4xto50", dir_, 0, env_);
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(Contains(second.err, "up4xto50: another program is changing this installation "
                                   "(it holds the run lock on " + dir_ + "/MWORK); try again "
                                   "when it has finished\n"))
      << second.err;
  const RunResult run = FinishProgram(first);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Differences(Tree(dir_), expected), "");
}

}  // namespace
