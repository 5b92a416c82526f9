// End-to-end tests of ctltovar: the built program runs headless in a
// scratch directory of display files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/run_heading.h"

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
    return Execute(prefix + " env ORVBBS_UI=headless '" ORVBBS_BIN "/ctltovar' " + args +
                   " </dev/null >'" + Out().string() + "' 2>'" + Err().string() + "'");
  }

  // Runs ctltovar and sends it a signal as soon as it writes its first
  // new version (looked for by the shell itself, so that no short run
  // slips between two looks).
  RunResult RunInterrupted(const char* signal_name) const {
    // The program gets the signals' usual handling (a shell ignores SIGINT
    // in what it starts in the background) and a time limit, should it
    // never end. --foreground: timeout passes a signal on to the program
    // alone; otherwise its process group gets it too, and a second signal
    // ends the program at once.
    return Execute("{ env --default-signal=INT timeout --foreground -s KILL 60 env ORVBBS_UI=headless '" ORVBBS_BIN "/ctltovar' </dev/null >'" +
                   Out().string() + "' 2>'" + Err().string() +
                   "' & pid=$!; while kill -0 $pid 2>/dev/null; do set -- .*.tmp; "
                   "[ -e \"$1\" ] && break; done; kill -" + signal_name + " $pid; wait $pid; }");
  }

  // A shell command in the display directory that leaves the program's output
  // in Out() and Err().
  RunResult Execute(const std::string& command) const {
    const int raw = std::system(("cd '" + dir_.string() + "' && " + command).c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = orvtest::WithoutRunHeading(ReadFile(Out()));
    result.err = ReadFile(Err());
    return result;
  }
  fs::path Out() const { return root_ / "out.txt"; }
  fs::path Err() const { return root_ / "err.txt"; }

  // Every file of the display directory with its bytes.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      contents[entry.path().filename()] = ReadFile(entry.path());
    }
    return contents;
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
      {"other control bytes stay", std::string("\x01\x07\x08\x09\x0B\x0C\x11\x1B[1;33m\x00\x10", 16),
       std::string("\x01\x07\x08\x09\x0B\x0C\x11\x1B[1;33m\x00@MORE@", 21)},
      {"high bytes stay", "\xB0\xB1\xB2\xDB\xFF\x04", "\xB0\xB1\xB2\xDB\xFF@FIRST@"},
      {"Ctrl-Z ends the text", "a\x02" "bc\x1A" "def\x02", "a@MOREOFF@bc"},
      {"bare LF becomes CR LF", "one\x06\ntwo\n", "one@CITY@\r\ntwo\r\n"},
      {"bare CR disappears", "a\rb\r\x03", "ab@BREAKOFF@"},
      {"CR CR LF keeps one CR", "\x05" "a\r\r\n", "@MOREON@a\r\n"},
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

// A file converted before holds no control code: converting it again would
// change its line ends at most, and would put converted text in its backup.
TEST_F(CtlToVarTest, FileWithoutControlCodesIsLeftAsItIsWithItsBackup) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"nothing but Ctrl-Z", "\x1A"},
      {"already converted", "@MORE@ text\r\n"},
      {"bare LF line ends", "one\ntwo\n"},
      {"a code only after Ctrl-Z", "text\x1A\x02\x10"},
      {"other control and high bytes", std::string("\x01\x07\x1B[0m\x00\x11\xDB\r", 10)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    WriteFile(dir_ / "WELCOME.BBS", bytes);
    WriteFile(dir_ / "WELCOME.BB$", "the original");
    const RunResult run = Run("WELCOME");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Left WELCOME.BBS as it was: it holds no control codes\n");
    EXPECT_EQ(ReadFile(dir_ / "WELCOME.BBS"), bytes);
    EXPECT_EQ(ReadFile(dir_ / "WELCOME.BB$"), "the original");
    EXPECT_EQ(Names(), (std::vector<std::string>{"WELCOME.BB$", "WELCOME.BBS"}));
  }
}

// A second run leaves the tree exactly as the first one did: the backups
// keep the originals.
TEST_F(CtlToVarTest, SecondRunKeepsTheOriginalsInTheBackups) {
  WriteFile(dir_ / "NEWS.BBS", "Hi\x05\n");
  WriteFile(dir_ / "NEWS.ANS", "\x1B[0m\x10\n");
  ASSERT_EQ(Run("").status, 0);
  const auto after_first = Contents();
  EXPECT_EQ(ReadFile(dir_ / "NEWS.BB$"), "Hi\x05\n");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.AN$"), "\x1B[0m\x10\n");

  const RunResult second = Run("");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out,
            "Left NEWS.BBS as it was: it holds no control codes\n"
            "Left NEWS.ANS as it was: it holds no control codes\n");
  EXPECT_EQ(Contents(), after_first);
  EXPECT_EQ(ReadFile(dir_ / "NEWS.BBS"), "Hi@MOREON@\r\n");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.BB$"), "Hi\x05\n");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.AN$"), "\x1B[0m\x10\n");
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
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'), 4);
  EXPECT_NE(run.out.find("Left NEWS.ANS as it was: there is no NEWS.BBS beside it (ctltovar NEWS "
                         "converts it)\n"),
            std::string::npos)
      << run.out;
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

struct RefusalCase {
  const char* args;
  std::string message;
  bool usage;
};

// Arguments it cannot act on are refused before anything is touched.
TEST_F(CtlToVarTest, RefusesWhatItCannotActOn) {
  WriteFile(dir_ / "WELCOME.BBS", "\x02");
  const std::vector<RefusalCase> cases = {
      {"WELCOME OTHER", "ctltovar: unknown argument \"OTHER\"\n", true},
      {"--bogus", "ctltovar: unknown argument \"--bogus\"\n", true},
      {"-R", "ctltovar: unknown argument \"-R\"\n", true},
      {"NOSUCH", "ctltovar: there is no NOSUCH.BBS or NOSUCH.ANS in " + dir_.string() + "\n",
       false},
      {"sub/NOSUCH.ANS",
       "ctltovar: there is no sub/NOSUCH.BBS or sub/NOSUCH.ANS in " + dir_.string() + "/sub\n",
       false},
  };
  fs::create_directory(dir_ / "sub");
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("Usage: ctltovar") != std::string::npos, c.usage) << run.err;
    EXPECT_EQ(Names(), (std::vector<std::string>{"WELCOME.BBS", "sub"}));
  }
}

// A directory without display files (MWORK, say) is not where ctltovar is
// meant to run: it says so, and which files it left alone.
TEST_F(CtlToVarTest, NoDisplayFilesSaysWhereToRun) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::string out;
  } cases[] = {
      {"an empty directory", {}, ""},
      {"data files only", {"MCONF.DAT", "USERS.DAT"}, ""},
      {"an ANSI file without its twin",
       {"NEWS.ANS"},
       "Left NEWS.ANS as it was: there is no NEWS.BBS beside it (ctltovar NEWS converts it)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const std::string& name : c.files) WriteFile(dir_ / name, "\x02");
    const RunResult run = Run("");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "ctltovar: there are no display files (*.BBS) in " + dir_.string() +
                           "; run ctltovar in the directory that holds them, or name one "
                           "(ctltovar WELCOME)\n");
    for (const std::string& name : c.files) EXPECT_EQ(ReadFile(dir_ / name), "\x02");
    EXPECT_EQ(Names().size(), c.files.size());
  }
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

// ---- killed, interrupted and concurrent runs --------------------------------------

class CtlToVarRestartTest : public CtlToVarTest {
 protected:
  // Display files enough for a run of a noticeable time: most with control
  // codes and an older backup, some without codes, some .ANS twins.
  void WriteManyFiles() const {
    for (int n = 0; n < 120; ++n) {
      std::string text;
      for (int line = 0; line < 200; ++line) {
        text += "File " + std::to_string(n) + " line " + std::to_string(line) +
                (n % 7 == 0 ? " plain text\r\n" : " \x02 more\x10 text\n");
      }
      const std::string name = std::string("F").append(std::to_string(n));
      WriteFile(dir_ / (name + ".BBS"), text);
      if (n % 3 == 0) WriteFile(dir_ / (name + ".ANS"), text.insert(0, "\x1B[1m"));
      if (n % 5 == 0) WriteFile(dir_ / (name + ".BB$"), "an older backup");
    }
  }

  // The files as one uninterrupted run leaves them, and how long it took.
  std::map<std::string, std::string> Reference(double* seconds = nullptr) {
    WriteManyFiles();
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = Run("");
    if (seconds != nullptr) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 0) << run.err;
    auto reference = Contents();
    Fresh();
    return reference;
  }

  void Fresh() const {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    WriteManyFiles();
  }

  // The names whose presence or bytes differ from `reference`.
  std::string Differences(const std::map<std::string, std::string>& reference) const {
    const auto now = Contents();
    std::string differences;
    for (const auto& [name, bytes] : now) {
      const auto found = reference.find(name);
      if (found == reference.end()) differences += name + " is new; ";
      else if (found->second != bytes) differences += name + " differs; ";
    }
    for (const auto& [name, bytes] : reference) {
      if (!now.contains(name)) differences += name + " is missing; ";
    }
    return differences;
  }

  static std::string Seconds(double seconds) { return std::to_string(seconds); }
};

TEST_F(CtlToVarRestartTest, InterruptedRunPutsBackWhatItWasChangingAndSaysSo) {
  const auto reference = Reference();
  for (const char* signal_name : {"INT", "TERM"}) {
    SCOPED_TRACE(signal_name);
    Fresh();
    const auto before = Contents();
    const RunResult interrupted = RunInterrupted(signal_name);
    EXPECT_EQ(interrupted.status, 128 + (signal_name[0] == 'I' ? SIGINT : SIGTERM));
    EXPECT_NE(interrupted.err.find(std::string("ctltovar: interrupted by ") +
                                   (signal_name[0] == 'I' ? "Ctrl-C" : "SIGTERM") +
                                   " while converting: the files listed as converted are "
                                   "converted, every other display file is as it was."),
              std::string::npos)
        << interrupted.err;
    // Each display file is either converted, its backup the original, or as it was.
    for (const auto& [name, bytes] : Contents()) {
      EXPECT_NE(name.front(), '.') << "temporary file left: " << name;
      if (name.back() != 'S') continue;
      const std::string backup = name.substr(0, name.size() - 1) + "$";
      const bool converted = interrupted.out.find("Converted " + name + " ") != std::string::npos;
      EXPECT_EQ(bytes, converted ? reference.at(name) : before.at(name)) << name;
      if (converted) {
        EXPECT_EQ(ReadFile(dir_ / backup), before.at(name)) << name;
      }
    }
    EXPECT_EQ(Run("").status, 0);
    EXPECT_EQ(Differences(reference), "");
  }
}

// A second writer while one is working is refused before it touches
// anything: the installation's run lock on MWORK when the display directory
// is the main directory or lies in it, else a lock on the directory itself.
TEST_F(CtlToVarTest, SecondWriterAtTheSameTimeIsRefused) {
  struct Case {
    const char* name;
    fs::path main_dir;  // empty: the display files belong to no installation
  };
  const fs::path parent = dir_.parent_path();
  for (const Case& c : {Case{"no installation", {}}, Case{"display directory in it", parent},
                        Case{"main directory", dir_}}) {
    SCOPED_TRACE(c.name);
    for (const fs::path& dir : {parent, dir_}) {
      fs::remove(dir / "SYSDAT1.DAT");
      fs::remove_all(dir / "mwork");
    }
    fs::remove(dir_ / "WELCOME.BBS");
    fs::remove(dir_ / "WELCOME.BB$");
    if (!c.main_dir.empty()) {
      WriteFile(c.main_dir / "SYSDAT1.DAT", std::string(256, '\0'));
      fs::create_directory(c.main_dir / "mwork");  // found whatever its letter case
    }
    WriteFile(dir_ / "WELCOME.BBS", "\x02");
    const fs::path lock_dir = c.main_dir.empty() ? dir_ : c.main_dir / "mwork";
    const auto before = Names();
    const int dir_fd = ::open(lock_dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    ASSERT_EQ(::flock(dir_fd, LOCK_EX | LOCK_NB), 0);
    const RunResult run = Run("");
    ::close(dir_fd);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ctltovar: another program is changing this installation (it holds the "
                       "run lock on " + lock_dir.string() + "); try again when it has finished\n");
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(Run("").status, 0);
  }
  for (const fs::path& dir : {parent, dir_}) {
    fs::remove(dir / "SYSDAT1.DAT");
    fs::remove_all(dir / "mwork");
  }
}

// The new versions a killed run left half-written are removed by the next run;
// one of a running process, and names of no replacement, stay.
TEST_F(CtlToVarTest, AKilledRunsTemporaryFilesAreRemoved) {
  WriteFile(dir_ / "WELCOME.BBS", "\x02");
  const std::string ended = std::to_string(orvtest::EndedProcessId());
  const std::string live = ".WELCOME.BBS." + std::to_string(::getpid()) + ".0.tmp";
  for (const std::string& name : {".WELCOME.BBS." + ended + ".0.tmp",
                                   ".NEWS.ANS." + ended + ".3.tmp", live,
                                   std::string(".NOTES.tmp")}) {
    WriteFile(dir_ / name, "half");
  }
  const RunResult run = Run("");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected{".NOTES.tmp", live, "WELCOME.BB$", "WELCOME.BBS"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
}

TEST_F(CtlToVarTest, HelpAndVersionTouchNothing) {
  WriteFile(dir_ / "WELCOME.BBS", "\x02");
  for (const char* arg : {"--help", "-h", "'/?'", "--version"}) {
    SCOPED_TRACE(arg);
    const RunResult run = Run(arg);
    EXPECT_EQ(run.status, 0);
    if (std::string_view(arg) == "--version") {
      EXPECT_EQ(run.out, "ctltovar (OrvBBS maintenance suite) 1.0\n");
    } else {
      EXPECT_NE(run.out.find("Usage: ctltovar"), std::string::npos);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"WELCOME.BBS"}));
  }
}

}  // namespace
