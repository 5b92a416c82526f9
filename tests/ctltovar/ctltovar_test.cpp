// End-to-end tests of ctltovar: the built program runs headless in a
// scratch directory of display files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace fs = std::filesystem;

namespace {

using orvtest::ReadFile;
using orvtest::WriteFile;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

class CtlToVarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ctltovar-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ / "display";
    fs::create_directory(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  // Runs ctltovar in the display directory; `prefix` goes before the program
  // (limits, another user).
  RunResult Run(const std::string& args, const std::string& prefix = "") const {
    const fs::path out = root_ / "out.txt";
    const fs::path err = root_ / "err.txt";
    const std::string command = "cd '" + dir_.string() + "' && " + prefix +
                                " env ORVBBS_UI=headless '" ORVBBS_BIN "/ctltovar' " + args +
                                " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path dir_;
};

struct ConversionCase {
  const char* what;
  std::string old_bytes;
  std::string new_bytes;
};

TEST_F(CtlToVarTest, ConvertsControlCodesAndDosText) {
  const std::vector<ConversionCase> cases = {
      {"Ctrl-B inside a CR LF line", "A\x02" "B\r\n", "A@MOREOFF@B\r\n"},
      {"three codes in a row", "\x0E\x0F\x10", "@BREAKON@@ORIGINAL@@MORE@"},
      {"every code of the table", "\x02\x03\x04\x05\x06\x0E\x0F\x10",
       "@MOREOFF@@BREAKOFF@@FIRST@@MOREON@@CITY@@BREAKON@@ORIGINAL@@MORE@"},
      {"other control bytes stay", std::string("\x01\x07\x08\x09\x0B\x0C\x11\x1B[1;33m\x00", 15),
       std::string("\x01\x07\x08\x09\x0B\x0C\x11\x1B[1;33m\x00", 15)},
      {"high bytes stay", "\xB0\xB1\xB2\xDB\xFF", "\xB0\xB1\xB2\xDB\xFF"},
      {"Ctrl-Z ends the text", "abc\x1A" "def\x02", "abc"},
      {"bare LF becomes CR LF", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"bare CR disappears", "a\rb\r", "ab"},
      {"CR CR LF keeps one CR", "a\r\r\n", "a\r\n"},
      {"nothing but Ctrl-Z", "\x1A", ""},
      {"empty file", "", ""},
      {"already converted", "@MORE@ text\r\n", "@MORE@ text\r\n"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    WriteFile(dir_ / "WELCOME.BBS", c.old_bytes);
    const RunResult run = Run("WELCOME");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "WELCOME.BBS"), c.new_bytes);
    EXPECT_EQ(ReadFile(dir_ / "WELCOME.BB$"), c.old_bytes);
    EXPECT_EQ(run.out, "Converted WELCOME.BBS (previous version kept as WELCOME.BB$)\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"WELCOME.BB$", "WELCOME.BBS"}));
  }
}

TEST_F(CtlToVarTest, SecondRunReplacesTheBackupsWithTheConvertedFiles) {
  WriteFile(dir_ / "NEWS.BBS", "Hi\x05\n");
  WriteFile(dir_ / "NEWS.ANS", "\x1B[0m\x10\n");
  ASSERT_EQ(Run("").status, 0);
  EXPECT_EQ(ReadFile(dir_ / "NEWS.BB$"), "Hi\x05\n");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.AN$"), "\x1B[0m\x10\n");

  ASSERT_EQ(Run("").status, 0);
  EXPECT_EQ(ReadFile(dir_ / "NEWS.BBS"), "Hi@MOREON@\r\n");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.BB$"), "Hi@MOREON@\r\n");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.ANS"), "\x1B[0m@MORE@\r\n");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.AN$"), "\x1B[0m@MORE@\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"NEWS.AN$", "NEWS.ANS", "NEWS.BB$", "NEWS.BBS"}));
}

TEST_F(CtlToVarTest, ArgumentWithExtensionConvertsBothTwins) {
  WriteFile(dir_ / "WELCOME.BBS", "b\x02");
  WriteFile(dir_ / "WELCOME.ANS", "a\x03");
  WriteFile(dir_ / "OTHER.BBS", "o\x02");
  const RunResult run = Run("WELCOME.ANS");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Converted WELCOME.BBS (previous version kept as WELCOME.BB$)\n"
            "Converted WELCOME.ANS (previous version kept as WELCOME.AN$)\n");
  EXPECT_EQ(ReadFile(dir_ / "WELCOME.BBS"), "b@MOREOFF@");
  EXPECT_EQ(ReadFile(dir_ / "WELCOME.ANS"), "a@BREAKOFF@");
  EXPECT_EQ(ReadFile(dir_ / "OTHER.BBS"), "o\x02");
}

TEST_F(CtlToVarTest, NamesAreFoundWhateverTheirCase) {
  WriteFile(dir_ / "welcome.bbs", "\x04");
  WriteFile(dir_ / "Welcome.Ans", "\x06");
  fs::create_directory(dir_ / "sub");
  WriteFile(dir_ / "sub" / "BULL.BBS", "\x0F");
  EXPECT_EQ(Run("WELCOME.OLD.TXT").status, 0);
  EXPECT_EQ(Run("./sub/bull").status, 0);
  EXPECT_EQ(ReadFile(dir_ / "welcome.bbs"), "@FIRST@");
  EXPECT_EQ(ReadFile(dir_ / "Welcome.Ans"), "@CITY@");
  EXPECT_EQ(ReadFile(dir_ / "WELCOME.BB$"), "\x04");
  EXPECT_EQ(ReadFile(dir_ / "WELCOME.AN$"), "\x06");
  EXPECT_EQ(ReadFile(dir_ / "sub" / "BULL.BBS"), "@ORIGINAL@");
  EXPECT_EQ(ReadFile(dir_ / "sub" / "BULL.BB$"), "\x0F");
}

TEST_F(CtlToVarTest, WithoutArgumentsEveryBbsFileAndItsTwinButNoLoneAns) {
  WriteFile(dir_ / "A.BBS", "a\x10");
  WriteFile(dir_ / "b.bbs", "b\x10");
  WriteFile(dir_ / "B.ANS", "B\x10");
  WriteFile(dir_ / "NEWS.ANS", "n\x10");
  fs::create_directory(dir_ / "DIR.BBS");
  const RunResult run = Run("");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "A.BBS"), "a@MORE@");
  EXPECT_EQ(ReadFile(dir_ / "b.bbs"), "b@MORE@");
  EXPECT_EQ(ReadFile(dir_ / "B.ANS"), "B@MORE@");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.ANS"), "n\x10");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.BB$", "A.BBS", "B.AN$", "B.ANS", "B.BB$",
                                               "DIR.BBS", "NEWS.ANS", "b.bbs"}));
  std::istringstream lines(run.out);
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'), 3);
}

// Names a DOS directory could not hold: more than one dot, a leading dot
// (hidden on the host), two names for one file ignoring case.
TEST_F(CtlToVarTest, WithoutArgumentsHostNamesAreTakenAsFound) {
  WriteFile(dir_ / "OLD.NEWS.BBS", "x\x10");
  WriteFile(dir_ / "OLD.NEWS.ANS", "y\x10");
  WriteFile(dir_ / "OLD.BBS", "o\x10");
  WriteFile(dir_ / ".HIDDEN.BBS", "h\x10");
  WriteFile(dir_ / "CASE.BBS", "upper\x10");
  WriteFile(dir_ / "case.bbs", "lower\x10");
  const RunResult run = Run("");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "OLD.NEWS.BBS"), "x@MORE@");
  EXPECT_EQ(ReadFile(dir_ / "OLD.NEWS.ANS"), "y@MORE@");
  EXPECT_EQ(ReadFile(dir_ / "OLD.BBS"), "o@MORE@");
  EXPECT_EQ(ReadFile(dir_ / ".HIDDEN.BBS"), "h\x10");
  // One of the two is converted once; its backup keeps the original.
  EXPECT_EQ(ReadFile(dir_ / "CASE.BBS"), "upper@MORE@");
  EXPECT_EQ(ReadFile(dir_ / "CASE.BB$"), "upper\x10");
  EXPECT_EQ(ReadFile(dir_ / "case.bbs"), "lower\x10");
  EXPECT_EQ(Names(), (std::vector<std::string>{".HIDDEN.BBS", "CASE.BB$", "CASE.BBS", "OLD.BB$",
                                               "OLD.BBS", "OLD.NEWS.AN$", "OLD.NEWS.ANS",
                                               "OLD.NEWS.BB$", "OLD.NEWS.BBS", "case.bbs"}));
}

TEST_F(CtlToVarTest, MissingFilesAreSkippedSilently) {
  const RunResult run = Run("NOSUCH");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Names().empty());
}

// The display file stays under its own name, and the previous backup stays,
// whenever the new version cannot be made.
TEST_F(CtlToVarTest, FailureKeepsTheDisplayFileAndTheOldBackup) {
  const std::string old_text(3000, '\x02');
  // Permissions stop root only when it becomes another user first.
  const std::string as_nobody =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  struct Failure {
    const char* what;
    std::string prefix;
    bool unreadable;
    std::string reason;
  };
  const std::vector<Failure> failures = {
      {"directory not writable", as_nobody, false, "the new version cannot be created"},
      {"file not readable", as_nobody, true, "cannot be read"},
      {"write fails (file size limit)", "trap '' XFSZ; ulimit -f 8;", false,
       "the new version cannot be written"},
  };
  constexpr fs::perms kReadOnlyDir = fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(root_, kReadOnlyDir | fs::perms::owner_write);
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    WriteFile(dir_ / "WELCOME.BBS", old_text);
    WriteFile(dir_ / "WELCOME.BB$", "older backup");
    fs::permissions(dir_, kReadOnlyDir);
    if (f.unreadable) fs::permissions(dir_ / "WELCOME.BBS", fs::perms::none);

    const RunResult run = Run("WELCOME", f.prefix);
    fs::permissions(dir_ / "WELCOME.BBS", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Unable to convert WELCOME.BBS: " + f.reason), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the file is unchanged"), std::string::npos);
    EXPECT_EQ(ReadFile(dir_ / "WELCOME.BBS"), old_text);
    EXPECT_EQ(ReadFile(dir_ / "WELCOME.BB$"), "older backup");
    EXPECT_EQ(Names(), (std::vector<std::string>{"WELCOME.BB$", "WELCOME.BBS"}));
  }
}

TEST_F(CtlToVarTest, HelpAndVersionTouchNothing) {
  WriteFile(dir_ / "WELCOME.BBS", "\x02");
  for (const char* arg : {"--help", "-h", "'/?'", "--version"}) {
    SCOPED_TRACE(arg);
    const RunResult run = Run(arg);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: ctltovar"), std::string::npos);
    EXPECT_EQ(Names(), (std::vector<std::string>{"WELCOME.BBS"}));
  }
}

}  // namespace
