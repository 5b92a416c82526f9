// End-to-end runs of build/bin/listbin on small installations built here:
// the list-reading rules as a table of list bytes -> records, the count
// table, the fatal cases with their messages and statuses, and the drive
// mapping of the stored main directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installation/system_defaults.h"
#include "records/records.h"
#include "records/text.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/run_heading.h"

// Drives the built listbin program as a child process and compares the bytes, messages and exit
// status it leaves with values built independently here. A test makes an Installation, writes its
// area records and lists, runs listbin in it, and then reads back MWORK\FILES.BIN and the captured
// streams. The expected file is CountTable followed by one Record per list line, in area order. A
// run goes through StartListbin and FinishListbin; tests that must act while listbin is still
// working call the two halves themselves. State lives in the temporary directory of the
// Installation, so cases do not affect one another.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Area {
  std::string name;
  std::string list_path;  // DOS path as FAREA.DAT stores it
};

// The status stays -1 when the child did not exit by itself, for example when a signal killed it,
// so such a run can match neither success nor an expected error status. A status of 127 means that
// listbin was never started.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// An option left empty changes nothing in the child. Both limits are applied after the fork, so
// the test process keeps its own.
struct RunOptions {
  std::map<std::string, std::string> env;  // ORVBBS_DRIVE_* are cleared first
  std::vector<std::string> args;
  std::optional<rlim_t> file_size_limit_bytes;
  std::optional<rlim_t> open_files_limit;
};

using orvtest::ReadFile;
using orvtest::WriteFile;

// A drive C (a host directory) holding the main directory C:\BBS with MWORK
// and the lists in C:\BBS\FILES.
class Installation {
 public:
  // Leaves MWORK without FAREA.DAT and FILES.BIN. A test supplies the areas itself, and a
  // FILES.BIN found afterwards was written by listbin unless the test put one there first.
  Installation() {
    // A writable array rather than a string literal, because mkdtemp replaces the six X characters
    // in place.
    char pattern[] = "/tmp/listbin.XXXXXX";
    top_ = ::mkdtemp(pattern);
    fs::create_directories(main() / "MWORK");
    fs::create_directories(main() / "FILES");
    WriteSysdat2("C:\\BBS\\");
    const sysdat1 system = installation::DefaultSysdat1();  // release 5.0
    WriteFile(main() / "SYSDAT1.DAT", std::string(reinterpret_cast<const char*>(&system),
                                                  sizeof system));
  }
  // Removes the captured output along with the data, so a run started in the background has to be
  // finished before its Installation goes out of scope.
  ~Installation() { fs::remove_all(top_); }

  fs::path drive_c() const { return top_ / "c"; }
  fs::path main() const { return drive_c() / "BBS"; }
  fs::path files_bin() const { return main() / "MWORK" / "FILES.BIN"; }
  fs::path list(const std::string& name) const { return main() / "FILES" / name; }
  const fs::path& top() const { return top_; }

  // The names in MWORK, sorted.
  std::vector<std::string> WorkNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(main() / "MWORK")) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Replaces the whole file with one zeroed record in which the main directory alone is set.
  // Calling it again after the constructor is how a test stores a different main directory.
  void WriteSysdat2(const std::string& main_dir) const {
    sysdat2 record{};
    SetText(record.maindir, main_dir);
    WriteFile(main() / "SYSDAT2.DAT", std::string(reinterpret_cast<const char*>(&record),
                                                  sizeof record));
  }

  // Writes the records back to back with no header, so the position of an area here is its number
  // in listbin's messages and its place in the count table. An empty vector gives an empty file.
  void WriteAreas(const std::vector<Area>& areas) const {
    std::string bytes;
    for (const Area& area : areas) {
      farea record{};
      SetText(record.name, area.name);
      SetText(record.listpath, area.list_path);
      bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    WriteFile(main() / "MWORK" / "FAREA.DAT", bytes);
  }

  // One area whose list holds `bytes`.
  void WriteSingleList(const std::string& bytes) const {
    WriteFile(list("AREA1.LST"), bytes);
    WriteAreas({{"Area one", "C:\\BBS\\FILES\\AREA1.LST"}});
  }

  RunResult RunListbin(const fs::path& cwd, const RunOptions& options = {}) const {
    return FinishListbin(StartListbin(cwd, options));
  }

  // The run in the background, and its end.
  pid_t StartListbin(const fs::path& cwd, const RunOptions& options = {}) const {
    const fs::path out_path = top_ / "stdout";
    const fs::path err_path = top_ / "stderr";
    // Text still buffered at the fork would exist in both processes, and the freopen calls in the
    // child would flush its copy, so the test log would show it twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The names are gathered first and removed afterwards, because unsetenv rearranges the
      // environ array and a loop that removed entries as it went could skip some. Clearing them
      // keeps a drive mapped in the developer's shell from deciding a test.
      std::vector<std::string> drive_variables;
      for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "ORVBBS_DRIVE_", 13) == 0) {
          // Keeps the part before the equals sign: ORVBBS_DRIVE_C=/x gives ORVBBS_DRIVE_C, the
          // form unsetenv takes.
          drive_variables.emplace_back(*entry, std::strcspn(*entry, "="));
        }
      }
      for (const std::string& name : drive_variables) ::unsetenv(name.c_str());
      // Set after the clearing above, since a test's own ORVBBS_DRIVE_ entries would otherwise be
      // removed with the inherited ones.
      for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
      // Writing past the limit raises SIGXFSZ, which ends a process by default. Ignored, a
      // disposition that survives execv, it lets the write fail with EFBIG instead, and that is
      // the error path under test. The limit also covers the redirected stdout and stderr files.
      if (options.file_size_limit_bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*options.file_size_limit_bytes, *options.file_size_limit_bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      // The limit bounds descriptor numbers, not just new opens: with 5, the numbers 0 to 4 can be
      // used. Lowering it does not close what is already open, hence the close_range first,
      // without which inherited descriptors would take up the few numbers left.
      if (options.open_files_limit) {
        ::close_range(3, ~0U, 0);  // what the test runner left open counts too
        // The leak check at exit needs a descriptor of its own.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const rlimit limit{*options.open_files_limit, *options.open_files_limit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      // The output paths are absolute, so changing directory first does not move them. Failure
      // leaves through _exit, which skips the exit handlers and buffers copied from the test
      // process; returning instead would let a second copy of the test program run on.
      if (::chdir(cwd.c_str()) != 0 || !std::freopen(out_path.c_str(), "w", stdout) ||
          !std::freopen(err_path.c_str(), "w", stderr)) {
        ::_exit(127);
      }
      const std::string program = std::string(ORVBBS_BIN) + "/listbin";
      // The array holds pointers into program and options.args, which stay alive until execv
      // replaces the process. execv takes non-const pointers, hence the casts, and needs the
      // closing null pointer to find the end.
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Blocks until the child ends, and reads the output files only then, so they are complete. It
  // must be called once per started run; a test that holds listbin up has to release it first or
  // this waits forever.
  RunResult FinishListbin(pid_t pid) const {
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    RunResult run;
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    // The run heading is taken off here so that tests can compare the rest of stdout exactly,
    // beginning with kBanner.
    run.out = orvtest::WithoutRunHeading(ReadFile(top_ / "stdout"));
    run.err = ReadFile(top_ / "stderr");
    return run;
  }

  // Runs in the main directory with drive C mapped.
  RunResult RunMapped(const RunOptions& extra = {}) const {
    // Works on a copy, and sets drive C last, so a mapping of C passed in by the caller is
    // replaced. Tests that need C unmapped or mapped elsewhere call RunListbin directly.
    RunOptions options = extra;
    options.env["ORVBBS_DRIVE_C"] = drive_c().string();
    return RunListbin(main(), options);
  }

 private:
  fs::path top_;
};

const std::string kBanner =
    "LISTBIN - OrvBBS (R) FILES.BIN Generator\n"
    "Builds MWORK\\FILES.BIN from the file lists of the file areas\n\n";

// The expected form of one list line: 76 bytes of text, cut or padded with spaces, then CR and LF,
// 78 bytes in all. "A" becomes A, 75 spaces and the line end; an empty text becomes 76 spaces.
std::string Record(const std::string& text) {
  std::string record = text.substr(0, 76);
  record.resize(76, ' ');
  return record + "\r\n";
}

// Two bytes per area, low byte first, built by shifting so that the result does not depend on the
// host's byte order. A count of 250 gives FA 00, and 65535 gives FF FF.
std::string CountTable(const std::vector<std::uint16_t>& counts) {
  std::string table;
  for (const std::uint16_t count : counts) {
    table += static_cast<char>(count & 0xFF);
    table += static_cast<char>(count >> 8);
  }
  return table;
}

// ---- reading the lists ---------------------------------------------------------

struct ListCase {
  const char* what;
  std::string list;
  std::vector<std::string> records;  // texts before padding
  int files_shown;                   // the last "Files Found" figure
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Makes 100 entry lines, 100 first continuations and 50 second ones, 250 lines in all, so that the
// line count and the file count cannot be mistaken for each other.
std::string EntriesAndContinuations() {
  std::string list;
  for (int entry = 1; entry <= 100; ++entry) {
    list += "FILE" + std::to_string(entry) + ".ZIP  An entry\r\n";
    list += "   a continuation line\r\n";
    if (entry <= 50) list += "   another continuation line\r\n";
  }
  return list;
}

TEST(ListbinLists, EachLineBecomesOneFixedRecord) {
  const std::string x76 = Repeat('x', 76);
  const std::string y77 = Repeat('y', 77);
  const std::string long300 = Repeat('L', 300);
  const std::string space_at_256 = Repeat('M', 255) + " continued";
  // Lines are taken in pieces of at most 255 bytes, and each piece is judged like a line. 300
  // letters give pieces of 255 and 45, two files; when byte 256 is a space the second piece is a
  // continuation, one file. After exactly 255 bytes the line end is still unread and forms an
  // empty piece. Literals are split after \x1A because the hex escape would otherwise take in the
  // following A or C, and the text with a NUL needs an explicit length.
  const std::vector<ListCase> cases = {
      {"76 characters unchanged", x76 + "\r\n", {x76}, 1},
      {"77 characters cut to 76", y77 + "\r\n", {y77.substr(0, 76)}, 1},
      {"empty line is an entry of spaces", "A\r\n\r\nB\r\n", {"A", "", "B"}, 3},
      {"last line without line end", "A\r\nB", {"A", "B"}, 2},
      {"continuation lines are not entries", "A\r\n  more\r\nB\r\n", {"A", "  more", "B"}, 2},
      {"long line read in pieces of 255", long300 + "\r\n",
       {long300.substr(0, 255), long300.substr(255)}, 2},
      {"piece starting with a space continues", space_at_256 + "\r\n",
       {space_at_256.substr(0, 255), " continued"}, 1},
      {"line of exactly 255 leaves an empty piece", Repeat('E', 255) + "\r\nF\r\n",
       {Repeat('E', 255), "", "F"}, 3},
      {"tabs are copied as they are", "\tTAB\tBED\r\n", {"\tTAB\tBED"}, 1},
      {"Ctrl-Z ends the list", "A\r\nB\x1A" "C\r\nD\r\n", {"A", "B"}, 2},
      {"CR bytes are dropped", "A\rB\r\nC\n", {"AB", "C"}, 2},
      {"LF alone ends a line", "A\nB\n", {"A", "B"}, 2},
      {"a NUL ends the text of its line", std::string("AB\0CD\r\nE\r\n", 9), {"AB", "E"}, 2},
      {"empty list", "", {}, 0},
      {"Ctrl-Z at the start", "\x1A" "A\r\n", {}, 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    Installation install;
    install.WriteSingleList(c.list);
    const RunResult run = install.RunMapped();
    ASSERT_EQ(run.status, 0) << run.err;
    // The table counts records, continuations included, while the screen figure checked below
    // counts entries. For "A", "  more", "B" the table holds 3 and the screen ends with 2.
    std::string expected = CountTable({static_cast<std::uint16_t>(c.records.size())});
    for (const std::string& text : c.records) expected += Record(text);
    EXPECT_EQ(ReadFile(install.files_bin()), expected);
    // The comparison is with the end of stdout, so it checks the final figure. The leading label
    // keeps a shown 12 from passing for an expected 2.
    const std::string last_shown = "Files Found: " + std::to_string(c.files_shown) + "\n";
    EXPECT_EQ(run.out.substr(run.out.size() - last_shown.size()), last_shown);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ListbinLists, HundredEntriesWithContinuationsCount250Lines) {
  Installation install;
  install.WriteSingleList(EntriesAndContinuations());
  const RunResult run = install.RunMapped();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string files_bin = ReadFile(install.files_bin());
  EXPECT_EQ(files_bin.substr(0, 2), CountTable({250}));
  // Two bytes of table for the single area and 250 records of 78 bytes make 19502.
  EXPECT_EQ(files_bin.size(), 2u + 250u * 78u);
  EXPECT_NE(run.out.find("Files Found: 100\n"), std::string::npos);
  EXPECT_EQ(run.out.find("Files Found: 101"), std::string::npos);
}

// ---- the whole file and the screen ------------------------------------------------------

// A missing list is said, in the report and on stderr, and the run ends with
// status 2: FILES.BIN is written, without that area's lines.
TEST(ListbinRun, AreasFollowEachOtherAndAMissingListCountsZeroAndIsSaid) {
  Installation install;
  WriteFile(install.list("ONE.LST"), "A1\r\n  a1 more\r\n");
  // The file name is in lower case while FAREA.DAT says THREE.LST, and the stored directories are
  // in lower case while the real ones are not, so the list is found only if case is ignored along
  // the whole path.
  WriteFile(install.list("three.lst"), "C1\r\nC2\r\n");
  install.WriteAreas({{"One", "C:\\BBS\\FILES\\ONE.LST"},
                      {"Two", "C:\\BBS\\FILES\\TWO.LST"},
                      {"Three", "c:\\bbs\\files\\THREE.LST"}});
  const RunResult run = install.RunMapped();
  ASSERT_EQ(run.status, 2) << run.err;
  // The missing second list still has its place in the table, as 0. Without it the third area's
  // count would move up and a reader would assign C1 and C2 to the wrong area.
  EXPECT_EQ(ReadFile(install.files_bin()), CountTable({2, 0, 2}) + Record("A1") +
                                               Record("  a1 more") + Record("C1") +
                                               Record("C2"));
  // Written to a file, each running count is one final line.
  EXPECT_EQ(run.out, kBanner +
                         "Processing file area: One\nFiles Found: 1\n"
                         "Processing file area: Two\nFiles Found: 0\n"
                         "File list C:\\BBS\\FILES\\TWO.LST: not found\n"
                         "Processing file area: Three\nFiles Found: 2\n"
                         "FILES.BIN written without 1 area: its file list could not be opened.\n");
  EXPECT_EQ(run.err,
            "File area 2 (Two): file list C:\\BBS\\FILES\\TWO.LST: not found; the area has no"
            " lines in FILES.BIN.\n"
            "FILES.BIN written without 1 area: its file list could not be opened.\n");
  EXPECT_FALSE(fs::exists(install.main() / "MWORK" / "FILES.BI$"));
}

// A list that opens but cannot be read (here a directory) is said the same
// way: FILES.BIN holds what could be read, status 2.
TEST(ListbinRun, AListThatCannotBeReadWholeIsSaid) {
  Installation install;
  fs::create_directories(install.list("DIR.LST"));
  WriteFile(install.list("B.LST"), "B\r\n");
  install.WriteAreas({{"Odd", "C:\\BBS\\FILES\\DIR.LST"}, {"Fine", "C:\\BBS\\FILES\\B.LST"}});
  const RunResult run = install.RunMapped();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(ReadFile(install.files_bin()), CountTable({0, 1}) + Record("B"));
  EXPECT_NE(run.err.find("File area 1 (Odd): file list C:\\BBS\\FILES\\DIR.LST: cannot be read"
                         " whole"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("FILES.BIN written with 1 area cut short"), std::string::npos) << run.out;
}

TEST(ListbinRun, EveryAreaWithoutItsListIsCounted) {
  Installation install;
  install.WriteAreas({{"One", "C:\\BBS\\FILES\\ONE.LST"}, {"Two", "C:\\NOWHERE\\TWO.LST"}});
  const RunResult run = install.RunMapped();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(ReadFile(install.files_bin()), CountTable({0, 0}));
  EXPECT_NE(run.err.find("File area 1 (One)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("File area 2 (Two)"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("FILES.BIN written without 2 areas: their file lists could not be"
                         " opened.\n"),
            std::string::npos)
      << run.out;
}

TEST(ListbinRun, AreaNamesAreShownInTheUsersCharacterSetAndTheListKeepsItsBytes) {
  // The name is held as code page 437 bytes. It serves as the area name, which is translated for
  // display, and as a list line, which must reach FILES.BIN byte for byte.
  const std::string name = "G\x82n\x82ral \xB0\xCD";  // "Général ░═" in code page 437
  const std::map<std::string, std::string> utf8 = {{"LC_ALL", "C.UTF-8"}};
  const std::map<std::string, std::string> c_locale = {{"LC_ALL", "C"}};
  const std::map<std::string, std::string> forced = {{"LC_ALL", "C.UTF-8"},
                                                     {"ORVBBS_CHARSET", "cp437"}};
  // UTF-8 output is expected under the UTF-8 locale alone. The C locale gets the raw bytes, and so
  // does ORVBBS_CHARSET=cp437, which takes precedence over LC_ALL.
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {utf8, "Général ░═"}, {c_locale, name}, {forced, name}};
  for (const auto& [env, shown] : cases) {
    Installation install;
    WriteFile(install.list("ONE.LST"), name + "\r\n");
    install.WriteAreas({{name, "C:\\BBS\\FILES\\ONE.LST"}});
    RunOptions options;
    options.env = env;
    const RunResult run = install.RunMapped(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Processing file area: " + shown + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(install.files_bin()), CountTable({1}) + Record(name));
  }
}

TEST(ListbinRun, FareaWithoutAWholeRecordGivesAnEmptyFilesBin) {
  // Covers both an empty file and a fragment shorter than one record. Neither has an area, so the
  // result has no table and no records: the old contents are replaced by a file of zero bytes, and
  // the run counts as a success.
  for (const std::size_t farea_bytes : {std::size_t{0}, std::size_t{1000}}) {
    SCOPED_TRACE(farea_bytes);
    Installation install;
    WriteFile(install.main() / "MWORK" / "FAREA.DAT", std::string(farea_bytes, 'z'));
    WriteFile(install.files_bin(), "old contents");
    const RunResult run = install.RunMapped();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(install.files_bin()), 0u);
    EXPECT_EQ(run.out, kBanner);
  }
}

TEST(ListbinRun, ListOnAnUnmappedDriveCountsZeroAndSaysWhy) {
  Installation install;
  WriteFile(install.list("A.LST"), "A\r\n");
  // The unusable area comes first, which shows that the run goes on to the next one and keeps the
  // table in step: counts 0 and 1, then the single record.
  install.WriteAreas({{"Elsewhere", "D:\\LISTS\\X.LST"}, {"Here", "C:\\BBS\\FILES\\A.LST"}});
  const RunResult run = install.RunMapped();
  ASSERT_EQ(run.status, 2);
  EXPECT_EQ(ReadFile(install.files_bin()), CountTable({0, 1}) + Record("A"));
  EXPECT_NE(run.err.find("File area 1 (Elsewhere): file list D:\\LISTS\\X.LST:"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ORVBBS_DRIVE_D"), std::string::npos) << run.err;
}

TEST(ListbinRun, HelpAndVersionTouchNothing) {
  for (const char* arg : {"--help", "-h", "/?", "--version"}) {
    SCOPED_TRACE(arg);
    Installation install;
    install.WriteSingleList("A\r\n");
    RunOptions options;
    options.args = {arg};
    const RunResult run = install.RunMapped(options);
    EXPECT_EQ(run.status, 0);
    const bool version = std::string_view(arg) == "--version";
    EXPECT_NE(run.out.find(version ? "listbin (OrvBBS maintenance suite) 5.0\n" : "Usage: listbin"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(install.files_bin()));
  }
}

// ---- the main directory's drive ----------------------------------------------------------

// FILES.BIN is written only into the installation LISTBIN runs in: the stored
// main directory must resolve, through the drive map or the drive inferred
// from the current directory, to the current directory.
TEST(ListbinDrive, MappedInferredOrRefused) {
  enum class DriveC { kUnmapped, kThisInstallation, kOtherInstallation };
  struct DriveCase {
    const char* what;
    std::string stored_main;  // SYSDAT2.DAT
    DriveC drive_c;
    std::string run_in;  // relative to the installation's top
    bool succeeds;
    std::string list = "C:\\BBS\\FILES\\A.LST";  // as FAREA.DAT names it
  };
  const DriveCase cases[] = {
      {"mapped", "C:\\BBS\\", DriveC::kThisInstallation, "c/BBS", true},
      {"inferred from the current directory", "C:\\BBS\\", DriveC::kUnmapped, "c/BBS", true},
      {"inferred ignoring case", "c:\\bbs\\", DriveC::kUnmapped, "c/BBS", true},
      {"main directory at the drive root", "C:\\", DriveC::kUnmapped, "c/BBS", true,
       "C:\\FILES\\A.LST"},
      {"current directory does not match", "C:\\BBS\\", DriveC::kUnmapped, "elsewhere", false},
      {"deeper path does not match", "C:\\OTHER\\BBS\\", DriveC::kUnmapped, "c/BBS", false},
      {"mapped, run elsewhere", "C:\\BBS\\", DriveC::kThisInstallation, "elsewhere", false},
      {"mapped to another installation", "C:\\BBS\\", DriveC::kOtherInstallation, "c/BBS",
       false},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.what);
    Installation install;
    // A complete second installation that drive C can point to. It has its own area file, so a run
    // that followed the mapping could write there; the check after the run shows that it did not,
    // in every case.
    Installation other;
    WriteFile(install.list("A.LST"), "A\r\n");
    install.WriteAreas({{"Area", c.list}});
    other.WriteAreas({{"Area", "C:\\BBS\\FILES\\A.LST"}});
    fs::create_directories(install.top() / "elsewhere");
    install.WriteSysdat2(c.stored_main);
    // The parts compare equal to install.main() when run_in is "c/BBS", so SYSDAT2.DAT is copied
    // only for "elsewhere", where listbin would otherwise stop at the missing file before it
    // reached the directory check.
    const fs::path run_in = install.top() / c.run_in;
    // listbin reads SYSDAT2.DAT from the directory it runs in.
    if (run_in != install.main()) {
      fs::copy_file(install.main() / "SYSDAT2.DAT", run_in / "SYSDAT2.DAT");
    }

    // In the unmapped cases no drive variable is set at all, since StartListbin clears the
    // inherited ones, and listbin has to infer the drive.
    RunOptions options;
    if (c.drive_c == DriveC::kThisInstallation) {
      options.env["ORVBBS_DRIVE_C"] = install.drive_c().string();
    } else if (c.drive_c == DriveC::kOtherInstallation) {
      options.env["ORVBBS_DRIVE_C"] = other.drive_c().string();
    }
    const RunResult run = install.RunListbin(run_in, options);
    EXPECT_FALSE(fs::exists(other.files_bin()));
    if (c.succeeds) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(fs::exists(install.files_bin()));
    } else {
      // A refusal comes after the banner but before any area is processed, so stdout holds the
      // banner alone.
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("ORVBBS_DRIVE_C"), std::string::npos) << run.err;
      EXPECT_EQ(run.out, kBanner);
      EXPECT_FALSE(fs::exists(install.files_bin()));
    }
    if (c.drive_c == DriveC::kOtherInstallation) {
      // Both host paths, and the value that would be right.
      EXPECT_NE(run.err.find(other.main().string()), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(install.main().string()), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("ORVBBS_DRIVE_C=" + install.drive_c().string()), std::string::npos)
          << run.err;
    }
  }
}

// ---- fatal errors ------------------------------------------------------------------------

TEST(ListbinFatal, MessagesAndStatusesLeaveThePreviousFilesBin) {
  struct FatalCase {
    const char* what;
    // Runs after the valid installation and the previous FILES.BIN are in place, so each case
    // spoils just the one thing it is about. It runs in the test process, where the limits below
    // do not apply.
    std::function<void(const Installation&)> prepare;
    std::optional<rlim_t> file_size_limit_bytes;
    std::optional<rlim_t> open_files_limit;
    std::string message_start;  // stderr begins with it
  };
  const std::string kOld = "previous FILES.BIN";
  const FatalCase cases[] = {
      {"SYSDAT2.DAT missing",
       [](const Installation& i) { fs::remove(i.main() / "SYSDAT2.DAT"); }, {}, {},
       "Unable to open SYSDAT2.DAT!\nNo OrvBBS installation in "},
      {"SYSDAT2.DAT short",
       [](const Installation& i) { WriteFile(i.main() / "SYSDAT2.DAT", "C:\\BBS\\"); }, {}, {},
       "Error reading SYSDAT2.DAT!\n\n"},
      {"FAREA.DAT missing",
       [](const Installation& i) { fs::remove(i.main() / "MWORK" / "FAREA.DAT"); }, {}, {},
       "Unable to open FAREA.DAT!\n\n"},
      // stdin, stdout, stderr, the lock on MWORK and FAREA.DAT are open; the
      // new FILES.BIN finds no descriptor left.
      {"FILES.BIN cannot be created", [](const Installation&) {}, {}, 5,
       "Unable to open FILES.BIN!\n\n"},
      {"more than 32767 areas",
       [](const Installation& i) {
         std::ofstream(i.main() / "MWORK" / "FAREA.DAT", std::ios::binary);
         // Extending the file fills it with zero bytes without writing them out, so 32768 records
         // cost little time. That is one record above the stated maximum of 32767.
         fs::resize_file(i.main() / "MWORK" / "FAREA.DAT", 32768u * kFareaSize);
       },
       {}, {}, "FAREA.DAT has 32768 file areas, more than FILES.BIN can count (32767)."},
      {"more than 65535 lines in an area",
       [](const Installation& i) {
         std::string list;
         // 65536 is the first count that does not fit the two-byte table entry; it would be stored
         // as 0.
         for (int line = 0; line < 65536; ++line) list += "F\r\n";
         WriteFile(i.list("AREA1.LST"), list);
       },
       {}, {}, "File area 1 (Area one) has more than 65535 list lines"},
      {"write fails (file size limit)",
       [](const Installation& i) {
         std::string list;
         // The 1000 lines need 2 + 1000 * 78 = 78002 bytes, well past the limit of 10000, so the
         // write fails partway through the new file.
         for (int line = 0; line < 1000; ++line) list += "FILE.ZIP\r\n";
         WriteFile(i.list("AREA1.LST"), list);
       },
       rlim_t{10000}, {}, "Error writing FILES.BIN: File too large. FILES.BIN was left unchanged."},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    Installation install;
    install.WriteSingleList("A\r\n");
    WriteFile(install.files_bin(), kOld);
    c.prepare(install);
    RunOptions options;
    options.file_size_limit_bytes = c.file_size_limit_bytes;
    options.open_files_limit = c.open_files_limit;
    const RunResult run = install.RunMapped(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, c.message_start.size()), c.message_start) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n\n")) << run.err;
    EXPECT_EQ(ReadFile(install.files_bin()), kOld);
    // With FILES.BIN unchanged, this looks for the other possible remains of a failed run: any
    // further name in MWORK, such as a half-written temporary file, fails the test. FAREA.DAT may
    // be absent, as one case removes it.
    for (const std::string& name : install.WorkNames()) {
      EXPECT_TRUE(name == "FAREA.DAT" || name == "FILES.BIN") << name;
    }
  }
}

TEST(ListbinLimits, AnAreaOf65535LinesIsCounted) {
  Installation install;
  std::string list;
  // The other side of the 65535 limit. The lines consist of a space, so they are continuations:
  // they count fully in the table although none of them is a file. The result is 2 + 65535 * 78 =
  // 5111732 bytes.
  for (int line = 0; line < 65535; ++line) list += " \n";
  install.WriteSingleList(list);
  const RunResult run = install.RunMapped();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(install.files_bin()).substr(0, 2), CountTable({65535}));
  EXPECT_EQ(fs::file_size(install.files_bin()), 2u + 65535u * 78u);
}

// ---- safe in a sysop's real life ---------------------------------------------------------

// Another release's FAREA.DAT is never read as 5.0 records: one line says what
// was found and what to run, and nothing is written.
TEST(ListbinSafety, AnotherReleaseIsRefused) {
  Installation install;
  install.WriteSingleList("A\r\n");
  // Starts from the valid 5.0 record and changes the version alone, so nothing else in SYSDAT1.DAT
  // can be the reason for the refusal. Version 4.1 is reported as 4.x.
  sysdat1 system = installation::DefaultSysdat1();
  system.version_major = 4;
  system.version_minor = 1;
  WriteFile(install.main() / "SYSDAT1.DAT",
            std::string(reinterpret_cast<const char*>(&system), sizeof system));
  WriteFile(install.main() / "MWORK" / "FAREA.DAT", std::string(512, '\0'));
  const RunResult run = install.RunMapped();
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("This installation's data is release 4.x; run up4xto50 first.\n"))
      << run.err;
  EXPECT_FALSE(fs::exists(install.files_bin()));
}

// A second run while one is building FILES.BIN waits for it, saying so, and
// then builds FILES.BIN itself.
TEST(ListbinSafety, ASecondRunWaitsForTheFirst) {
  Installation install;
  install.WriteSingleList("A\r\n");
  // Close-on-exec: a copy of the descriptor in the listbin run would keep the
  // lock after this one is closed.
  const int first_run =
      ::open((install.main() / "MWORK").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(first_run, 0);
  // The test plays the first run by holding the exclusive lock on the MWORK directory itself. It
  // must be held before listbin starts, or the second run could finish without ever waiting.
  ASSERT_EQ(::flock(first_run, LOCK_EX), 0);

  RunOptions options;
  options.env["ORVBBS_DRIVE_C"] = install.drive_c().string();
  const pid_t second = install.StartListbin(install.main(), options);
  const std::string waiting = "Waiting for the run lock on " + (install.main() / "MWORK").string() +
                              " (in use by another program)...\n";
  // Polls stderr until the message appears, for 30000 steps of at least a millisecond, about 30
  // seconds. Once it is there, listbin is known to be waiting, so the missing FILES.BIN checked
  // below means that it was held back and not merely slow to start.
  for (int i = 0; i < 30000 && ReadFile(install.top() / "stderr").find(waiting) == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_NE(ReadFile(install.top() / "stderr").find(waiting), std::string::npos);
  EXPECT_FALSE(fs::exists(install.files_bin()));
  ::close(first_run);

  const RunResult run = install.FinishListbin(second);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(install.files_bin()), CountTable({1}) + Record("A"));
}

// The writing end of a named pipe, once a reader has opened it; -1 when none
// does within 30 seconds (without a reader a plain open would wait forever).
int OpenPipeOnceRead(const fs::path& pipe) {
  for (int i = 0; i < 3000; ++i) {
    // Opening a pipe for writing without blocking fails while no reader has it open, so success
    // shows that listbin has reached the list. The flag is cleared before the descriptor is
    // returned, which makes later writes block normally.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Ctrl-C or SIGTERM while a list is read: the previous FILES.BIN stays, the
// new one's temporary file goes, stderr says so, the status tells the
// signal. The list is a pipe, so the run is surely inside it.
TEST(ListbinSafety, CtrlCOrSigtermLeavesThePreviousFilesBin) {
  for (const orvtest::InterruptingSignal& c : orvtest::kInterruptingSignals) {
    SCOPED_TRACE(c.name);
    Installation install;
    install.WriteAreas({{"Piped", "C:\\BBS\\FILES\\PIPE.LST"}});
    ASSERT_EQ(::mkfifo(install.list("PIPE.LST").c_str(), 0600), 0);
    WriteFile(install.files_bin(), "previous");
    RunOptions options;
    options.env["ORVBBS_DRIVE_C"] = install.drive_c().string();
    const pid_t pid = install.StartListbin(install.main(), options);
    const int list = OpenPipeOnceRead(install.list("PIPE.LST"));
    // Without a writer listbin would stay blocked on the pipe, and the FinishListbin call in the
    // failure message would wait forever. That call is evaluated only when the assertion fails, so
    // the child is not reaped twice.
    if (list < 0) ::kill(pid, SIGKILL);
    ASSERT_GE(list, 0) << install.FinishListbin(pid).err;
    ::kill(pid, c.signal_number);
    // Sent after the signal, so that the list still delivers data and then, at the close, its end.
    // The write needs listbin to have the pipe open still; writing to a pipe without a reader
    // raises SIGPIPE in the test process.
    const std::string lines = "A\r\nB\r\n";
    ASSERT_EQ(::write(list, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(list);

    const RunResult run = install.FinishListbin(pid);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, std::string("listbin: interrupted by ") + c.name +
                           " while building FILES.BIN: FILES.BIN is as it was.\n");
    EXPECT_EQ(ReadFile(install.files_bin()), "previous");
    EXPECT_EQ(install.WorkNames(), (std::vector<std::string>{"FAREA.DAT", "FILES.BIN"}));
  }
}

// A killed run's temporary file is removed by the next run; another running
// process's is not.
TEST(ListbinSafety, TheNextRunRemovesAKilledRunsTemporaryFile) {
  Installation install;
  install.WriteSingleList("A\r\n");
  const std::string stale = ".FILES.BIN." + std::to_string(orvtest::EndedProcessId()) + ".0.tmp";
  // The process number in the file name decides its fate. This one carries the test's own number,
  // which belongs to a running process for the whole test, so the file has to survive.
  const std::string live = ".FILES.BIN." + std::to_string(::getpid()) + ".0.tmp";
  WriteFile(install.main() / "MWORK" / stale, "half");
  WriteFile(install.main() / "MWORK" / live, "in use");
  ASSERT_EQ(install.RunMapped().status, 0);
  std::vector<std::string> expected{"FAREA.DAT", "FILES.BIN", live};
  // WorkNames returns sorted names, and the leading dot puts the temporary file before FAREA.DAT.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(install.WorkNames(), expected);
}

// ---- a sample installation ------------------------------------------------------------

// Lines of a DOS text list as listbin reads it (no line reaches 255 here).
std::uint16_t ListLines(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1A'));
  std::erase(text, '\r');
  std::uint16_t lines = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    EXPECT_LT(end - start, 255u);
    ++lines;
    start = end + 1;
  }
  return lines;
}

TEST(ListbinSample, CountsEveryLineOfAGeneratedInstallation) {
  const std::string mksample = std::string(ORVBBS_BIN) + "/mksample";
  if (!fs::exists(mksample)) GTEST_SKIP() << "mksample is not built";
  Installation install;
  // The sample lies directly below the temporary directory, beside the installation made by the
  // constructor, so drive C is that directory while mksample runs.
  const fs::path main = install.top() / "ORVBBS";
  const std::string command = "ORVBBS_DRIVE_C='" + install.top().string() + "' '" + mksample +
                              "' '" + main.string() + "' --areas 4 --seed 7 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // Run without the drive mapped: C: is inferred from the current directory.
  const RunResult run = install.RunListbin(main);
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string files_bin = ReadFile(main / "MWORK" / "FILES.BIN");
  std::vector<std::uint16_t> counts;
  std::size_t records = 0;
  for (int area = 1; area <= 4; ++area) {
    counts.push_back(ListLines(ReadFile(main / "FILES" / ("AREA" + std::to_string(area) + ".LST"))));
    records += counts.back();
  }
  // Four areas take 8 bytes of table, and the records follow. The fixed seed gives the generator
  // the same input on each run, while the expected counts are read from the lists it made and not
  // written down here.
  EXPECT_EQ(files_bin.substr(0, 8), CountTable(counts));
  EXPECT_EQ(files_bin.size(), 8 + records * 78);
}

}  // namespace
