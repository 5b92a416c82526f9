// End-to-end tests of orvinstall: the built program runs headless in a
// directory of distribution files, with keys on stdin and drive C: mapped to
// a scratch directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/run_heading.h"

namespace fs = std::filesystem;

namespace {

// Keys as an xterm sends them.
const std::string kEnter = "\r";
// A lone Esc is also the first byte of the function and arrow keys below. Key strings that put it
// before another key check that the program tells the two apart.
const std::string kEsc = "\x1b";
const std::string kTab = "\t";
const std::string kF1 = "\x1bOP";
const std::string kF10 = "\x1b[21~";
const std::string kShiftTab = "\x1b[Z";
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kHome = "\x1b[H";
// The Backspace key arrives as DEL, 0x7F, and not as the control character 0x08.
const std::string kBackspace = "\x7f";

// Zero times gives an empty string, that is, no key at all.
std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key;
  return keys;
}

using orvtest::ReadFile;
using orvtest::WriteFile;

// Splits at line feeds only, so a carriage return stays at the end of its line. A final line feed
// adds no empty line, but an empty line in the middle counts: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further line feed, end is npos and the length becomes huge; substr cuts it down to
    // the rest of the text, and the loop then stops.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Every file and directory below `dir`, relative, sorted.
std::vector<std::string> Tree(const fs::path& dir) {
  // The order of a directory walk is unspecified, so the names are sorted to make two listings
  // comparable. The directory itself has to exist, or the iterator throws.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What one run of the installer left behind. The status is -1 when the shell command did not exit
// normally, which matches none of the statuses the tests expect.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> screen;  // the last screen, row 1 first

  // The text has to lie within one row; a message that is broken across two rows is not found as a
  // whole.
  bool ScreenHas(const std::string& text) const {
    return std::any_of(screen.begin(), screen.end(),
                       [&](const std::string& row) { return row.find(text) != std::string::npos; });
  }
  // Row `row` (1-based) of the screen.
  std::string Row(int row) const {
    // A row past the end of the dump gives an empty string, so a missing screen fails the
    // comparison and doesn't read outside the vector.
    return static_cast<std::size_t>(row) <= screen.size() ? screen[row - 1] : std::string();
  }
};

// The distribution files in the order the installer copies them, with where
// each one goes below the main directory.
const std::vector<std::pair<std::string, std::string>> kDistribution = {
    {"BOARDSRV.EXE", "BOARDSRV.EXE"},     {"ZXPROT.EXE", "ZXPROT.EXE"},
    {"AREATOOL.EXE", "AREATOOL.EXE"},     {"ORVPACK.EXE", "ORVPACK.EXE"},
    {"ORVMAN.EXE", "ORVMAN.EXE"},         {"NDXGEN.EXE", "NDXGEN.EXE"},
    {"LISTBIN.EXE", "LISTBIN.EXE"},       {"LANGUAGE.001", "MWORK/LANGUAGE.001"},
    {"MAIN.MNU", "NWORK/MAIN.MNU"},       {"FILES.MNU", "NWORK/FILES.MNU"},
    {"MESSAGE.MNU", "NWORK/MESSAGE.MNU"}, {"SYSOP.MNU", "NWORK/SYSOP.MNU"},
    {"LCHAT.BBS", "DISPLAY/LCHAT.BBS"},   {"FSCREEN.BBS", "DISPLAY/FSCREEN.BBS"},
};

// Keeps the distribution, drive C:, the key file and the captured output side by side below one
// scratch directory. The last two are outside dist_ and drive_c_, so a listing of either of those
// shows only what belongs to the installation.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this has to be an array of its
    // own and not a pointer to a literal.
    char pattern[] = "/tmp/orvinstall-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    dist_ = root_ / "dist";
    drive_c_ = root_ / "drive_c";
    fs::create_directory(dist_);
    fs::create_directory(drive_c_);
    WriteDistribution();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs orvinstall in the distribution directory with `keys` on stdin;
  // `prefix` goes before the program (a time limit, a tracer).
  RunResult Run(const std::string& keys, const std::string& drive_setting = "",
                const std::string& prefix = "") const {
    // The keys come from a regular file, so the program meets the end of its input right after the
    // last key. Many tests use that to stop it on a chosen screen.
    WriteFile(KeysFile(), keys);
    return Execute(prefix + " " + Program(drive_setting) + " <'" + KeysFile().string() + "'");
  }

  // Runs orvinstall with `keys` on a stdin that stays open, and sends it a
  // signal as soon as the shell test `until` holds.
  RunResult RunInterrupted(const std::string& keys, const std::string& until,
                           const char* signal_name) const {
    // The shell keeps the fifo open on descriptor 3, so the program waits for more keys and never
    // sees the end of input. A loop then polls `until`, the signal is sent, and wait hands back
    // the program's status.
    WriteFile(KeysFile(), keys);
    const fs::path fifo = root_ / "keys.fifo";
    // A test may call this more than once in the same scratch directory, and mkfifo fails on a
    // name that exists.
    fs::remove(fifo);
    ::mkfifo(fifo.c_str(), 0600);
    // The program gets the signals' usual handling (a shell ignores SIGINT
    // in what it starts in the background) and a time limit, should it
    // never end. --foreground: timeout passes a signal on to the program
    // alone; otherwise its process group gets it too, and a second signal
    // ends the program at once.
    return Execute("{ env --default-signal=INT timeout --foreground -s KILL 60 " + Program("") + " <'" +
                   fifo.string() + "' & pid=$!; exec 3>'" +
                   fifo.string() + "'; cat '" + KeysFile().string() + "' >&3; " +
                   "for i in $(seq 100000); do " + until + " && break; done; kill -" +
                   signal_name + " $pid; wait $pid; }");
  }

  // Builds the command with its environment and redirections. The drive variables of the
  // surrounding environment are removed first, so the developer's own mapping can't reach the
  // program. A non-empty `drive_setting` replaces the mapping of C:, and one that sets some other
  // variable leaves C: without any.
  std::string Program(const std::string& drive_setting) const {
    const std::string drive =
        drive_setting.empty() ? "ORVBBS_DRIVE_C='" + drive_c_.string() + "'" : drive_setting;
    return "env -u ORVBBS_DRIVE_C -u ORVBBS_DRIVE_D ORVBBS_UI=headless ORVBBS_SCREEN_DUMP='" +
           ScreenDump().string() + "' " + drive + " '" ORVBBS_BIN "/orvinstall' >'" +
           (root_ / "out.txt").string() + "' 2>'" + (root_ / "err.txt").string() + "'";
  }

  // A shell command in the distribution directory that runs Program().
  RunResult Execute(const std::string& command) const {
    // Without this a run that ends before it draws a screen would be judged by the screen of the
    // run before it.
    fs::remove(ScreenDump());
    // The directory change matters: the installer takes the distribution files from its current
    // directory. With && nothing runs if the change fails.
    const int raw = std::system(("cd '" + dist_.string() + "' && " + command).c_str());
    RunResult result;
    // The value from system() is a wait status and has to be decoded. A shell reports a command
    // killed by signal N as 128 + N.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = orvtest::WithoutRunHeading(ReadFile(root_ / "out.txt"));
    result.err = ReadFile(root_ / "err.txt");
    result.screen = Lines(ReadFile(ScreenDump()));
    return result;
  }
  fs::path KeysFile() const { return root_ / "keys"; }
  fs::path ScreenDump() const { return root_ / "screen.txt"; }

  // Distribution files with recognisable contents; the first two are one
  // full copy block and one block plus one byte. Every test starts with them.
  void WriteDistribution() const {
    for (const auto& [name, target] : kDistribution) {
      WriteFile(dist_ / name, "This is " + name + "\r\n\x1a\x00\xff" + name);
    }
    std::string block(61440, '\0');
    // The second term shifts the pattern by one every 256 bytes: byte 0 is 0, while byte 256 is
    // 1792 + 1, which is 1 after the cut to a char. The 240 stretches of 256 bytes therefore all
    // differ, and a chunk that is repeated, lost or swapped shows up.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 256);
    WriteFile(dist_ / "BOARDSRV.EXE", block);
    WriteFile(dist_ / "ZXPROT.EXE", block + "Z");
  }

  // The host directory behind C:\ORVBBS, the main directory that the program proposes.
  fs::path Main() const { return drive_c_ / "ORVBBS"; }

  fs::path root_;
  fs::path dist_;
  // Stands in for the root of drive C:. Tests with several cases delete and recreate it between
  // runs, because an existing installation changes the questions asked and the settings offered.
  fs::path drive_c_;
};

// ---- expected system records, built from their byte offsets ---------------------

void PutText(std::string& record, std::size_t offset, const std::string& text) {
  // Replaces as many bytes as the text has, so the record keeps its length and later offsets stay
  // valid. The bytes behind the text remain zero. The text has to end inside the record.
  record.replace(offset, text.size(), text);
}

// Low byte first: 2400 is 0x0960 and is stored as 0x60, 0x09. The value is unsigned, so a rate of
// 57600 still fits.
void PutWord(std::string& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

// The text fields follow one another without gaps, each with room for a final zero byte: 41 bytes
// per name, 9 for the date and 4 for "ZIP", which leads to offsets 41, 82, 91 and 95. Bytes not
// set here must be zero in the file too.
std::string ExpectedSysdat1(const std::string& bbs_name, const std::string& sysop_name) {
  std::string record(256, '\0');
  PutText(record, 0, bbs_name);
  PutText(record, 41, sysop_name);
  PutText(record, 82, "01/01/90");
  PutText(record, 91, "ZIP");
  // Offset and value of each word that is not zero. The offsets are odd, so the record has no
  // padding for alignment.
  const std::map<std::size_t, std::uint16_t> words = {
      {95, 1},   {105, 60}, {107, 5},  {109, 60}, {111, 100}, {113, 10},
      {115, 60}, {117, 1},  {119, 3},  {125, 1},  {131, 1},   {167, 5}};
  for (const auto& [offset, value] : words) PutWord(record, offset, value);
  return record;
}

// The stored path ends in a backslash, although the directory is typed and shown without one.
std::string ExpectedSysdat2(const std::string& main_dir) {
  std::string record(256, '\0');
  PutText(record, 0, main_dir + "\\");
  return record;
}

// One record of 256 bytes per node. Only the rate at offset 97 and the port at 99 depend on the
// form; port 0 stands for a local node.
std::string ExpectedNode(std::uint16_t baud, std::uint16_t port) {
  std::string record(256, '\0');
  // The caret and the M at the end are two ordinary characters in the record, not a carriage
  // return.
  PutText(record, 0, "ATS0=0Q0E0M0V1H0S2=43X1^M");
  PutText(record, 81, "ARQ");
  PutText(record, 86, "01/01/90");
  const std::map<std::size_t, std::uint16_t> words = {
      {95, 1}, {97, baud}, {99, port}, {109, 1}, {111, 5}, {113, 1}};
  for (const auto& [offset, value] : words) PutWord(record, offset, value);
  return record;
}

// The batch file for the default main directory, with CR LF line ends and the path in lower case.
// Its line "board" starts the same batch file again, so the BBS keeps restarting until a file
// named endbbs exists.
const char kBoardBat[] =
    "echo off\r\n"
    "cd c:\\orvbbs\r\n"
    "if exist door.bat del door.bat\r\n"
    "if exist event.bat del event.bat\r\n"
    "if exist endbbs del endbbs\r\n"
    "boardsrv\r\n"
    "if exist door.bat door\r\n"
    "if exist event.bat event\r\n"
    "if exist endbbs goto end\r\n"
    "board\r\n"
    ":end\r\n"
    "\r\n";

// The lines on stdout in the order of the steps: the directories first, main directory before its
// subdirectories, then the copies, then the data files. BOARD.BAT is created between two copies,
// so the order is not simply that of kDistribution.
const std::vector<std::string> kStepMessages = {
    "Creating Main BBS Directory......: C:\\ORVBBS",
    "Creating Main Work Directory.....: C:\\ORVBBS\\MWORK",
    "Creating Node Work Directory.....: C:\\ORVBBS\\NWORK",
    "Creating Display Directory.......: C:\\ORVBBS\\DISPLAY",
    "Creating Transfer Directory......: C:\\ORVBBS\\TRANSFER",
    "Creating Temporary Work Directory: C:\\ORVBBS\\ZXTEMP",
    "Copying BOARDSRV.EXE to Main BBS Directory.",
    "Copying ZXPROT.EXE to Main BBS Directory.",
    "Copying AREATOOL.EXE to Main BBS Directory.",
    "Copying ORVPACK.EXE to Main BBS Directory.",
    "Copying ORVMAN.EXE to Main BBS Directory.",
    "Copying NDXGEN.EXE to Main BBS Directory.",
    "Copying LISTBIN.EXE to Main BBS Directory.",
    "Copying LANGUAGE.001 to Main Work Directory.",
    "Creating BOARD.BAT in Main BBS Directory.",
    "Copying Main Menu Configuration File to Node Work Directory.",
    "Copying File Menu Configuration File to Node Work Directory.",
    "Copying Message Menu Configuration File to Node Work Directory.",
    "Copying Sysop Menu Configuration File to Node Work Directory.",
    "Copying LinkChat Help Screen to Display Directory.",
    "Copying Full Screen Editor Help Screen to Display Directory.",
    "Creating System Data Files in Main BBS Directory.",
    "Creating Node Data File in Main BBS Directory.",
};

// ---- the directory screen ------------------------------------------------------------

TEST_F(InstallTest, EscOnTheDirectoryScreenTouchesNothing) {
  const std::vector<std::string> dist_before = Tree(dist_);
  // Three ways to leave: Esc, input that ends at once, and Esc after keys that mean nothing on
  // this screen. An end of input here counts as a normal exit with status 0, unlike later in the
  // program.
  for (const std::string& keys : {kEsc, std::string(), std::string("x") + kTab + kEsc}) {
    const RunResult run = Run(keys);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Tree(drive_c_).empty());
    EXPECT_EQ(Tree(dist_), dist_before);
  }
}

TEST_F(InstallTest, DirectoryScreenShowsTheSixPathsAndTheHostDirectory) {
  const RunResult run = Run(kEsc);
  ASSERT_EQ(run.screen.size(), 25u);
  EXPECT_NE(run.Row(2).find("OrvBBS (R) Installation Program 5.0"), std::string::npos);
  // The frame characters take several bytes each in UTF-8, so byte positions in a row are not
  // screen columns. The checks compare the start of a row or search in it.
  EXPECT_EQ(run.Row(1).rfind(std::string(16, ' ') + "╔══", 0), 0u);
  EXPECT_EQ(run.Row(6).rfind("┌──", 0), 0u);
  const std::vector<std::string> paths = {
      "│Main BBS Directory......: C:\\ORVBBS ",
      "│Main Work Directory.....: C:\\ORVBBS\\MWORK ",
      "│Node Work Directory.....: C:\\ORVBBS\\NWORK ",
      "│Display Directory.......: C:\\ORVBBS\\DISPLAY ",
      "│Transfer Directory......: C:\\ORVBBS\\TRANSFER ",
      "│Temporary Work Directory: C:\\ORVBBS\\ZXTEMP "};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The six paths stand in rows 7 to 12. The space at the end of each expected text makes sure
    // that nothing follows the path.
    EXPECT_EQ(run.Row(7 + static_cast<int>(i)).rfind(paths[i], 0), 0u) << run.Row(7 + i);
  }
  EXPECT_NE(run.Row(14).find("Host directory..........: " + Main().string()), std::string::npos);
  EXPECT_NE(
      run.Row(24).find(
          "   F10 - Edit Main BBS Directory  ESC - Abort  ENTER - Start Installation   "),
      std::string::npos);
}

TEST_F(InstallTest, UnmappedDriveIsNotInstalledOnAndTheScreenNamesTheVariable) {
  const std::vector<std::string> dist_before = Tree(dist_);
  // Repeating the headless setting in place of the drive setting leaves drive C: without a
  // mapping, because Program() has removed the inherited one.
  RunResult run = Run(kEnter + kEnter + kEsc, "ORVBBS_UI=headless");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.ScreenHas("Set ORVBBS_DRIVE_C to the host directory of drive C: to install."));
  EXPECT_NE(run.err.find("ORVBBS_DRIVE_C"), std::string::npos);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Tree(dist_), dist_before);

  // Another drive: the variable named follows the letter.
  run = Run(kF10 + kHome + "D:\\BBS" + kEnter + kEnter + kEsc);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.ScreenHas("Set ORVBBS_DRIVE_D to the host directory of drive D: to install."));
  EXPECT_TRUE(Tree(drive_c_).empty());

  // A drive mapped to a host directory that is not there is refused too.
  run = Run(kEnter + kEnter + kEsc, "ORVBBS_DRIVE_C='" + (root_ / "gone").string() + "'");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("Drive C: is mapped to " + (root_ / "gone").string() +
                         ", which is not a directory."),
            std::string::npos);
  EXPECT_TRUE(run.ScreenHas("Set ORVBBS_DRIVE_C to an existing host directory to install."));
  // A mapping to a directory that doesn't exist must not cause it to be created.
  EXPECT_FALSE(fs::exists(root_ / "gone"));

  // A main directory without a drive letter is refused as well.
  run = Run(kF10 + kHome + "\\BBS" + kEnter + kEnter + kEsc);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.ScreenHas("The main BBS directory is not a valid DOS path:"));
  EXPECT_TRUE(run.ScreenHas("it must start with a drive letter, a colon and a backslash"));
  EXPECT_TRUE(Tree(drive_c_).empty());
  EXPECT_EQ(Tree(dist_), dist_before);
}

// A path as it is typed, with the sentence that must explain its refusal.
struct DosPathCase {
  std::string typed;
  std::string problem;
};

// A main directory that DOS cannot name is refused on the directory screen,
// before anything is created.
TEST_F(InstallTest, MainDirectoryThatIsNoDosPathIsRefused) {
  // The first path breaks two rules, with its space and its wildcards, and only the space is
  // expected in the message. "BBS.DATA" is short enough before the dot but has four characters
  // after it.
  const std::vector<DosPathCase> cases = {
      {"C:\\MY BBS*?", "\"MY BBS*?\" holds a space, which DOS does not allow in a name."},
      {"C:\\BBS*", "\"BBS*\" holds the character \"*\", which DOS does not allow in a name."},
      {"C:\\SIXTEENCHARSLONG",
       "\"SIXTEENCHARSLONG\" is longer than DOS allows (8 characters, 3 more after a dot)."},
      {"C:\\BBS.DATA", "\"BBS.DATA\" is longer than DOS allows (8 characters, 3 more after a dot)."},
      {"C:\\A\\\\B", "it has an empty name between two backslashes."},
      {"C:\\BBS\\..", "\"..\" is not a directory name."},
      {"C:BBS", "it must start with a drive letter, a colon and a backslash (for example C:\\ORVBBS)."},
  };
  for (const DosPathCase& c : cases) {
    SCOPED_TRACE(c.typed);
    const RunResult run = Run(kF10 + kHome + c.typed + kEnter + kEnter + kEsc);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.ScreenHas("The main BBS directory is not a valid DOS path:"));
    // ScreenHas looks at single rows, so only the first 60 characters of a long sentence are
    // searched on the screen; stderr has to carry the sentence in full.
    EXPECT_TRUE(run.ScreenHas(c.problem.substr(0, 60))) << c.problem;
    EXPECT_TRUE(run.ScreenHas("Press F10 to edit it."));
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Tree(drive_c_).empty());
  }
}

// One way of editing the main directory and the directory that must be shown afterwards.
struct EditorCase {
  const char* what;
  std::string keys;  // after F10
  std::string main_dir;
};

TEST_F(InstallTest, MainDirectoryEditor) {
  // In the length case "C:\" and 28 letters make 31 characters, so the last letter is dropped and
  // 27 remain. In the case with six Backspaces "ORVBBS" goes and "C:\" stays in front of "NEW".
  const std::vector<EditorCase> cases = {
      {"Home, C:\\BBS\\, Enter", kHome + "C:\\BBS\\" + kEnter, "C:\\BBS"},
      {"lower case is upper-cased", kHome + "c:\\bbs" + kEnter, "C:\\BBS"},
      {"emptied field keeps the directory", kHome + kEnter, "C:\\ORVBBS"},
      {"Esc keeps the directory", kHome + "C:\\NEW" + kEsc, "C:\\ORVBBS"},
      {"at most 30 characters", kHome + "C:\\" + std::string(28, 'A') + kEnter,
       "C:\\" + std::string(27, 'A')},
      {"Backspace on an empty field", kHome + kBackspace + kBackspace + "C:\\Y" + kEnter, "C:\\Y"},
      {"Backspace removes the last characters", Repeat(kBackspace, 6) + "NEW" + kEnter,
       "C:\\NEW"},
      {"F1 or an arrow re-enters the field",
       kHome + "C:\\A" + kF1 + "B" + kLeft + "C" + kRight + kEnter, "C:\\ABC"},
      {"only one trailing backslash goes", kHome + "C:\\BBS\\\\" + kEnter, "C:\\BBS\\"},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The input ends back on the directory screen, so the program leaves with status 0 without
    // installing, and its last screen shows the edited paths.
    const RunResult run = Run(kF10 + c.keys);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.Row(7).rfind("│Main BBS Directory......: " + c.main_dir + " ", 0), 0u)
        << run.Row(7);
    // The subdirectories have to follow the edited main directory; the first and the last of them
    // are checked for each case.
    EXPECT_EQ(run.Row(8).rfind("│Main Work Directory.....: " + c.main_dir + "\\MWORK ", 0), 0u)
        << run.Row(8);
    EXPECT_EQ(run.Row(12).rfind("│Temporary Work Directory: " + c.main_dir + "\\ZXTEMP ", 0), 0u)
        << run.Row(12);
    EXPECT_TRUE(Tree(drive_c_).empty());
  }
}

TEST_F(InstallTest, EditedMainDirectoryIsInstalledWithItsDosPaths) {
  // Typed in lower case with a trailing backslash, the path has to appear as C:\BBS in the
  // messages and in the record. The final F10 leaves the settings form with its defaults.
  const RunResult run = Run(kF10 + kHome + "c:\\bbs\\" + kEnter + kEnter + kF10);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).at(1), "Creating Main Work Directory.....: C:\\BBS\\MWORK");
  EXPECT_TRUE(fs::is_directory(drive_c_ / "BBS" / "MWORK"));
  EXPECT_EQ(ReadFile(drive_c_ / "BBS" / "SYSDAT2.DAT"), ExpectedSysdat2("C:\\BBS"));
  // The second line of the batch file. Lines() leaves the carriage return in place, so the
  // expected text has it too.
  EXPECT_EQ(Lines(ReadFile(drive_c_ / "BBS" / "BOARD.BAT")).at(1), "cd c:\\bbs\r");
}

// ---- the existing-directory question -------------------------------------------------

struct QuestionCase {
  // Keys given at the question and whether they lead to an installation.
  const char* what;
  std::string keys;  // after Enter on the directory screen
  bool installs;
};

TEST_F(InstallTest, ExistingMainDirectoryAsksBeforeInstalling) {
  // Esc does not leave this question as it does the directory screen; it is ignored along with
  // other keys until an answer comes. Enter counts as yes. The answers that install need an F10
  // more, for the settings form.
  const std::vector<QuestionCase> cases = {
      {"N returns to the directory screen", "N", false},
      {"n too", "n", false},
      {"other keys are ignored", "xq" + kEsc + kF1 + "n", false},
      {"Y installs", "Y" + kF10, true},
      {"y installs", "y" + kF10, true},
      {"Enter installs", kEnter + kF10, true},
  };
  for (const QuestionCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive_c_);
    fs::create_directories(Main());
    // A file that is not part of the distribution. It has to survive both answers, so installing
    // over a directory must not clear it first.
    WriteFile(Main() / "KEEP.ME", "old");
    const RunResult run = Run(kEnter + c.keys);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Main() / "KEEP.ME"), "old");
    EXPECT_EQ(fs::exists(Main() / "SYSDAT1.DAT"), c.installs);
    if (!c.installs) {
      // After a no, not even a missing subdirectory may have been created.
      EXPECT_EQ(Tree(drive_c_), (std::vector<std::string>{"ORVBBS", "ORVBBS/KEEP.ME"}));
      EXPECT_TRUE(run.ScreenHas("F10 - Edit Main BBS Directory"));
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST_F(InstallTest, QuestionShowsInADialog) {
  fs::create_directories(Main());
  const RunResult run = Run(kEnter);  // input ends at the question
  // End of input at the question is an error with status 1, since an installation had been asked
  // for and was not carried out.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.Row(15).find("│Main BBS Directory Already Exists!  Continue (Y/n)?"),
            std::string::npos)
      << run.Row(15);
  EXPECT_EQ(Tree(drive_c_), (std::vector<std::string>{"ORVBBS"}));
}

// ---- the settings form ---------------------------------------------------------------------

struct FormCase {
  // Keys for the settings form, with the four values that must end up in the records.
  const char* what;
  std::string keys;  // in the form, before F10
  std::string bbs_name;
  std::string sysop_name;
  // 1 to 4 for COM1 to COM4, 0 for Local.
  std::uint16_t port;
  std::uint16_t baud;
};

TEST_F(InstallTest, SettingsForm) {
  const std::string bbs = "Unnamed BBS";
  const std::string sysop = "Joe Sysop";
  // The form starts on the BBS name with 2400 baud and port 1. The rates form a ring of eight: two
  // steps left of 2400 is 300 and the third wraps to 57600, while six steps right wrap round to
  // 300. On the port, four steps right of 1 pass 2, 3 and 4 and reach Local. An accented letter is
  // typed as two UTF-8 bytes and stored as one byte.
  const std::vector<FormCase> cases = {
      {"defaults", "", bbs, sysop, 1, 2400},
      {"Shift-Tab on the BBS name goes to the baud rate", kShiftTab + kRight, bbs, sysop, 1, 4800},
      {"Left from 300 wraps to 57600", kShiftTab + Repeat(kLeft, 3), bbs, sysop, 1, 57600},
      {"Right from 57600 wraps to 300", kShiftTab + Repeat(kRight, 6), bbs, sysop, 1, 300},
      {"Right from COM4 is Local; Tab then skips the baud rate",
       kTab + kTab + Repeat(kRight, 4) + kTab + "X", bbs + "X", sysop, 0, 2400},
      {"Shift-Tab on the BBS name goes to the port when Local; Left from Local is COM4",
       kTab + kTab + kLeft + kShiftTab + kShiftTab + kShiftTab + kLeft, bbs, sysop, 4, 2400},
      {"a Local node keeps the baud rate shown last",
       kShiftTab + kRight + kShiftTab + kLeft, bbs, sysop, 0, 4800},
      {"Enter moves on like Tab; Home empties a field",
       kHome + "My BBS" + kEnter + kHome + "Sue Sysop" + kEnter + kRight + kEnter + kRight,
       "My BBS", "Sue Sysop", 2, 4800},
      {"Down moves on like Tab, Up goes back like Shift-Tab",
       kDown + "2" + kDown + kRight + kDown + kRight + kUp + kUp + "3", bbs, sysop + "23", 2, 4800},
      {"Tab after the baud rate comes back to the BBS name",
       kShiftTab + kTab + "!", bbs + "!", sysop, 1, 2400},
      {"a 41st character is ignored", kHome + std::string(41, 'n'), std::string(40, 'n'), sysop,
       1, 2400},
      {"Backspace on an empty field does nothing", kHome + kBackspace + "A" + kBackspace +
       kBackspace + "B", "B", sysop, 1, 2400},
      {"Esc stays in the field", kEsc + "1", bbs + "1", sysop, 1, 2400},
      {"F1 or an arrow re-enters the text field", kF1 + "2" + kRight + "3" + kTab + kLeft + "4",
       bbs + "23", sysop + "4", 1, 2400},
      {"empty names are accepted", kHome + kTab + kHome, "", "", 1, 2400},
      {"letters beyond ASCII are kept in code page 437", kHome + "Caf\xC3\xA9" + kTab + kHome +
       "J\xC3\xBCrgen", "Caf\x82", "J\x81rgen", 1, 2400},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without an empty drive the next case would meet the question about the existing directory,
    // and the form would start from the settings of the case before it.
    fs::remove_all(drive_c_);
    fs::create_directory(drive_c_);
    const RunResult run = Run(kEnter + c.keys + kF10);
    EXPECT_EQ(run.status, 0) << run.err;
    // Compares the whole record, so a value written to a wrong offset fails even when the edited
    // field itself is right.
    EXPECT_EQ(ReadFile(Main() / "SYSDAT1.DAT"), ExpectedSysdat1(c.bbs_name, c.sysop_name));
    EXPECT_EQ(ReadFile(Main() / "NODE.DAT"), ExpectedNode(c.baud, c.port));
  }
}

TEST_F(InstallTest, SettingsFormScreen) {
  // Input ends inside the form: the last screen shows it.
  RunResult run = Run(kEnter + kHome + "Orv" + kTab);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.Row(11).find("┌──────"), std::string::npos);
  // "Orv" and 37 spaces fill the 40 characters of the field; none of the old, longer name may
  // remain visible behind the new one.
  EXPECT_NE(run.Row(12).find("│ BBS Name: Orv" + std::string(37, ' ') + "   │"),
            std::string::npos) << run.Row(12);
  EXPECT_NE(run.Row(13).find("│ Sysop Name: Joe Sysop "), std::string::npos) << run.Row(13);
  EXPECT_NE(run.Row(14).find("│ Com Port:     1 "), std::string::npos) << run.Row(14);
  EXPECT_NE(run.Row(15).find("│ Maximum Baud Rate:  2400 "), std::string::npos) << run.Row(15);
  EXPECT_NE(run.Row(17).find("│  Tab/Enter/↓ - Next Field  ↑ - Previous  F10 - Exit  │"),
            std::string::npos) << run.Row(17);

  // In the port field the hint shows the arrows; Local blanks the baud rate.
  fs::remove_all(drive_c_);
  fs::create_directory(drive_c_);
  // One step left of port 1 is Local, which also has to empty the value of the baud rate.
  run = Run(kEnter + kTab + kTab + kLeft);
  EXPECT_NE(run.Row(14).find("│ Com Port: Local "), std::string::npos) << run.Row(14);
  EXPECT_NE(run.Row(15).find("│ Maximum Baud Rate:" + std::string(35, ' ') + "│"), std::string::npos) << run.Row(15);
  EXPECT_NE(run.Row(17).find("│   ← or → to Toggle Value  Tab/↓ - Next  F10 - Exit   │"),
            std::string::npos) << run.Row(17);
}

// ---- a complete installation -----------------------------------------------------------

TEST_F(InstallTest, CompleteInstallationFileByFile) {
  // Each case for copying is covered in one run: an empty file, one of a full block, one of a
  // block and a byte, and small ones.
  WriteFile(dist_ / "NDXGEN.EXE", "");  // empty: copied empty
  fs::rename(dist_ / "SYSOP.MNU", dist_ / "sysop.mnu");  // found whatever its case

  // Edits each of the four fields: both names are replaced, the port goes from 1 to 2 and the rate
  // from 2400 to 4800.
  const RunResult run = Run(kEnter + kHome + "Test BBS" + kTab + kHome + "Ann Sysop" + kTab +
                            kRight + kTab + kRight + kF10);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines = kStepMessages;
  lines.push_back("Installation of C:\\ORVBBS complete.");
  // The whole output is compared, so an extra, missing or misplaced line fails as well.
  EXPECT_EQ(Lines(run.out), lines);
  EXPECT_TRUE(run.ScreenHas("│Installation of C:\\ORVBBS complete. "));

  // The directories and the files that the program writes itself; the copied files are added from
  // kDistribution. An exact match of the tree also rules out leftover temporary files.
  std::vector<std::string> expected_tree = {"ORVBBS",         "ORVBBS/BOARD.BAT",
                                            "ORVBBS/DISPLAY", "ORVBBS/MWORK",
                                            "ORVBBS/NODE.DAT", "ORVBBS/NWORK",
                                            "ORVBBS/SYSDAT1.DAT", "ORVBBS/SYSDAT2.DAT",
                                            "ORVBBS/TRANSFER", "ORVBBS/ZXTEMP"};
  for (const auto& [name, target] : kDistribution) expected_tree.push_back("ORVBBS/" + target);
  std::sort(expected_tree.begin(), expected_tree.end());
  EXPECT_EQ(Tree(drive_c_), expected_tree);

  for (const auto& [name, target] : kDistribution) {
    // The renamed file keeps its lower-case name in the source directory, but its copy must have
    // the upper-case name from the list.
    const fs::path source = name == "SYSOP.MNU" ? dist_ / "sysop.mnu" : dist_ / name;
    EXPECT_EQ(ReadFile(Main() / target), ReadFile(source)) << name;
  }
  EXPECT_EQ(fs::file_size(Main() / "BOARDSRV.EXE"), 61440u);
  EXPECT_EQ(fs::file_size(Main() / "ZXPROT.EXE"), 61441u);
  EXPECT_EQ(fs::file_size(Main() / "NDXGEN.EXE"), 0u);

  EXPECT_EQ(ReadFile(Main() / "BOARD.BAT"), kBoardBat);
  EXPECT_EQ(ReadFile(Main() / "SYSDAT2.DAT"), ExpectedSysdat2("C:\\ORVBBS"));
  EXPECT_EQ(ReadFile(Main() / "SYSDAT1.DAT"), ExpectedSysdat1("Test BBS", "Ann Sysop"));
  EXPECT_EQ(ReadFile(Main() / "NODE.DAT"), ExpectedNode(4800, 2));
}

TEST_F(InstallTest, InstallingOverAnInstallationReplacesItsFiles) {
  ASSERT_EQ(Run(kEnter + kHome + "First" + kF10).status, 0);
  WriteFile(Main() / "BOARD.BAT", "changed by the sysop\r\n");
  WriteFile(dist_ / "MAIN.MNU", "new menu");
  const std::string longer(100000, 'L');
  // Far longer than the file that replaces it. If the copy wrote over the old bytes without
  // shortening the file, the rest of them would remain at the end.
  WriteFile(Main() / "LISTBIN.EXE", longer);

  const RunResult run = Run(kEnter + "Y" + kF10);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Main() / "NWORK" / "MAIN.MNU"), "new menu");
  EXPECT_EQ(ReadFile(Main() / "LISTBIN.EXE"), ReadFile(dist_ / "LISTBIN.EXE"));
  EXPECT_EQ(ReadFile(Main() / "BOARD.BAT"), kBoardBat);
  // Nothing was typed in the second run, so the name from the first one has to come back through
  // the form.
  EXPECT_EQ(ReadFile(Main() / "SYSDAT1.DAT"), ExpectedSysdat1("First", "Joe Sysop"));
}

// The system files that an installation over an existing one replaces stay
// as .BAK; a file that already holds what would be written is left as it is,
// with its backup, so that repeating an installation never loses the backup.
TEST_F(InstallTest, InstallingOverAnInstallationKeepsTheReplacedSystemFilesAsBak) {
  ASSERT_EQ(Run(kEnter + kHome + "First" + kF10).status, 0);
  const std::string first_sysdat1 = ReadFile(Main() / "SYSDAT1.DAT");
  std::string edited_sysdat2 = ExpectedSysdat2("C:\\ORVBBS");
  // The main directory with its backslash takes only 10 bytes of the record, so byte 100 is
  // outside the text that the installer compares or writes.
  edited_sysdat2[100] = 'x';  // a byte the BBS keeps for itself
  WriteFile(Main() / "SYSDAT2.DAT", edited_sysdat2);
  const std::string node = ReadFile(Main() / "NODE.DAT");

  // "Y" answers the question, and Home then empties the field, which holds "First" from the
  // existing installation.
  const std::string keys = kEnter + "Y" + kHome + "Second" + kF10;
  RunResult run = Run(keys);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Main() / "SYSDAT1.DAT"), ExpectedSysdat1("Second", "Joe Sysop"));
  EXPECT_EQ(ReadFile(Main() / "SYSDAT1.BAK"), first_sysdat1);
  // The BBS's own bytes stay: SYSDAT2.DAT already holds the main directory.
  EXPECT_EQ(ReadFile(Main() / "SYSDAT2.DAT"), edited_sysdat2);
  // Nothing in this file had to change, so it was not replaced and no backup was made. The same
  // holds for NODE.DAT below.
  EXPECT_FALSE(fs::exists(Main() / "SYSDAT2.BAK"));
  EXPECT_EQ(ReadFile(Main() / "NODE.DAT"), node);
  EXPECT_FALSE(fs::exists(Main() / "NODE.BAK"));

  // The same installation once more changes nothing.
  const auto before = Tree(drive_c_);
  // The records already hold "Second". If the file were replaced by an equal one, the backup would
  // become "Second" too and the content from the first run would be lost; the checks below rule
  // that out.
  run = Run(keys);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(drive_c_), before);
  EXPECT_EQ(ReadFile(Main() / "SYSDAT1.BAK"), first_sysdat1);
  EXPECT_FALSE(fs::exists(Main() / "SYSDAT2.BAK"));
}

// Over an installation the form starts from its settings, and only what the
// sysop edits changes: the BBS's own bytes and further nodes' records stay.
TEST_F(InstallTest, InstallingOverAnInstallationStartsFromItsSettings) {
  // Sets port 2 and 4800 baud, away from the defaults, so that falling back to the defaults in a
  // later run would be noticed.
  ASSERT_EQ(Run(kEnter + kHome + "Orv BBS" + kTab + kHome + "Ann Sysop" + kTab + kRight + kTab +
                kRight + kF10)
                .status,
            0);
  std::string sysdat1 = ReadFile(Main() / "SYSDAT1.DAT");
  // Changes the low byte of a word that a new installation sets to 60. It has no field in the
  // form, so it must keep the 30.
  sysdat1[105] = 30;  // settings the BBS changed since
  sysdat1[157] = 1;   // the alias flag
  WriteFile(Main() / "SYSDAT1.DAT", sysdat1);
  std::string nodes = ReadFile(Main() / "NODE.DAT");
  nodes[101] = 7;
  // The second record starts at byte 256. The installer edits the first one only and must neither
  // change nor cut off this one.
  nodes += ExpectedNode(9600, 3);  // node 2
  WriteFile(Main() / "NODE.DAT", nodes);
  const std::string sysdat2 = ReadFile(Main() / "SYSDAT2.DAT");

  // One edit in the form and its expected effect on the two records.
  struct EditCase {
    const char* what;
    std::string keys;  // in the form, before F10
    // Zero is free to mean "none" only as long as no case edits the BBS name, whose field starts
    // at offset 0.
    std::size_t changed_offset;  // in SYSDAT1.DAT's record, or 0: none
    std::string changed_text;
    std::uint16_t port;
    std::uint16_t baud;
  };
  // Five Backspaces turn "Ann Sysop" into "Ann ", and the typed "Bob" makes it "Ann Bob". In the
  // last case one step right moves the port from 2 to 3 and the rate from 4800 to 9600.
  const std::vector<EditCase> cases = {
      {"nothing edited", "", 0, "", 2, 4800},
      {"the sysop name", kTab + kBackspace + kBackspace + kBackspace + kBackspace + kBackspace +
                             "Bob",
       41, "Ann Bob", 2, 4800},
      {"the port and the baud rate", kTab + kTab + kRight + kTab + kRight, 0, "", 3, 9600},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Run(kEnter + "Y" + c.keys + kF10);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected_sysdat1 = sysdat1;
    if (c.changed_offset != 0) {
      // The whole field of 41 bytes is cleared before the shorter name goes in, so the expected
      // record has no remains of the old one.
      expected_sysdat1.replace(c.changed_offset, 41, std::string(41, '\0'));
      expected_sysdat1.replace(c.changed_offset, c.changed_text.size(), c.changed_text);
    }
    EXPECT_EQ(ReadFile(Main() / "SYSDAT1.DAT"), expected_sysdat1);
    // A backup appears just when the file's content changed; the case that edits only port and
    // rate must leave SYSDAT1.DAT without one.
    EXPECT_EQ(fs::exists(Main() / "SYSDAT1.BAK"), c.changed_offset != 0);
    EXPECT_EQ(ReadFile(Main() / "SYSDAT2.DAT"), sysdat2);
    EXPECT_FALSE(fs::exists(Main() / "SYSDAT2.BAK"));
    std::string expected_nodes = nodes;
    // Offsets 97 to 99 lie in the first record. Everything else, the second node included, is
    // expected as it was.
    expected_nodes[97] = static_cast<char>(c.baud & 0xFF);
    expected_nodes[98] = static_cast<char>(c.baud >> 8);
    expected_nodes[99] = static_cast<char>(c.port);
    EXPECT_EQ(ReadFile(Main() / "NODE.DAT"), expected_nodes);
    // What is installed now is where the next run starts.
    sysdat1 = ReadFile(Main() / "SYSDAT1.DAT");
    nodes = ReadFile(Main() / "NODE.DAT");
    // Removed so that the check for a backup in the next case sees only what that case has made.
    fs::remove(Main() / "SYSDAT1.BAK");
    fs::remove(Main() / "NODE.BAK");
  }

  // The form shows the installation's values.
  const RunResult run = Run(kEnter + "Y");
  EXPECT_NE(run.Row(12).find("│ BBS Name: Orv BBS "), std::string::npos) << run.Row(12);
  EXPECT_NE(run.Row(13).find("│ Sysop Name: Ann Bob "), std::string::npos) << run.Row(13);
  EXPECT_NE(run.Row(14).find("│ Com Port:     3 "), std::string::npos) << run.Row(14);
  EXPECT_NE(run.Row(15).find("│ Maximum Baud Rate:  9600 "), std::string::npos) << run.Row(15);
}

TEST_F(InstallTest, SampleDistributionFromMksample) {
  const fs::path mksample = fs::path(ORVBBS_BIN) / "mksample";
  // A build without the sample program is no error of the installer, so the test is skipped.
  if (!fs::exists(mksample)) GTEST_SKIP() << "mksample is not built";
  // Lets mksample write its files into the distribution directory. The paths are quoted for the
  // shell, and its output is discarded.
  ASSERT_EQ(std::system(("'" + mksample.string() + "' '" + dist_.string() +
                         "' --distribution >/dev/null").c_str()),
            0);
  const RunResult run = Run(kEnter + kF10);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& [name, target] : kDistribution) {
    if (!fs::exists(dist_ / name)) continue;
    EXPECT_EQ(ReadFile(Main() / target), ReadFile(dist_ / name)) << name;
  }
}

// ---- failures keep an incomplete installation from looking complete --------------------

struct FailureCase {
  // One file that can't be written, the message this must produce, and the files that must then be
  // absent as well.
  const char* what;
  std::string blocker;  // a directory in the way of this file, below the main directory
  std::string message;
  std::vector<std::string> not_written;
};

TEST_F(InstallTest, FilesThatCannotBeWrittenAreShownAndEndWithAnError) {
  // A failure of SYSDAT2.DAT must also keep SYSDAT1.DAT from being written, while NODE.DAT and
  // BOARD.BAT still are. The other failures stop nothing but their own file. The end of each
  // message is the system's text and is left open.
  const std::vector<FailureCase> cases = {
      {"SYSDAT2.DAT", "SYSDAT2.DAT", "Unable to write C:\\ORVBBS\\SYSDAT2.DAT: ",
       {"SYSDAT1.DAT"}},
      {"SYSDAT1.DAT", "SYSDAT1.DAT", "Unable to write C:\\ORVBBS\\SYSDAT1.DAT: ", {}},
      {"NODE.DAT", "NODE.DAT", "Unable to write C:\\ORVBBS\\NODE.DAT: ", {}},
      {"BOARD.BAT", "BOARD.BAT", "Unable to write C:\\ORVBBS\\BOARD.BAT: ", {}},
      {"a copy", "NWORK/MAIN.MNU", "Unable to copy MAIN.MNU to C:\\ORVBBS\\NWORK: ", {}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive_c_);
    // A directory that is not empty can't be replaced by a file, not even by root, so the failure
    // doesn't depend on who runs the test. Creating it makes the directories above it too, which
    // is why the run has to answer the question with "Y".
    fs::create_directories(Main() / c.blocker / "in the way");
    const RunResult run = Run(kEnter + "Y" + kF10);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.ScreenHas("The installation is NOT complete:"));
    EXPECT_TRUE(run.ScreenHas(c.message.substr(0, 40)));
    EXPECT_TRUE(fs::is_directory(Main() / c.blocker / "in the way"));
    for (const std::string& name : c.not_written) EXPECT_FALSE(fs::exists(Main() / name));
    // Nothing half-written is left behind, and the other files are there.
    for (const auto& entry : fs::recursive_directory_iterator(Main())) {
      // New versions are written under a temporary name first; after a failure that name must be
      // gone too.
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
          << entry.path();
    }
    // Skips the blocked file and those that must be absent, and expects the rest as regular files.
    // In the copy case none of the four is skipped.
    for (const char* name : {"SYSDAT2.DAT", "SYSDAT1.DAT", "NODE.DAT", "BOARD.BAT"}) {
      if (c.blocker == name ||
          std::find(c.not_written.begin(), c.not_written.end(), name) != c.not_written.end()) {
        continue;
      }
      EXPECT_TRUE(fs::is_regular_file(Main() / name)) << name;
    }
  }
}

// The root cause comes first; what does not fit in the window is still on stderr.
TEST_F(InstallTest, MainDirectoryThatCannotBeMadeIsReported) {
  // A plain file occupies the name of the main directory, so creating it fails and the later steps
  // have nowhere to write.
  WriteFile(Main(), "a file, not a directory");
  const RunResult run = Run(kEnter + "Y" + kF10);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("Unable to create directory C:\\ORVBBS: File exists\n", 0), 0u)
      << run.err;
  // The errors that follow from the first one are still listed, down to the last copy and the last
  // data file.
  EXPECT_NE(run.err.find("Unable to copy FSCREEN.BBS to C:\\ORVBBS\\DISPLAY"), std::string::npos);
  EXPECT_NE(run.err.find("Unable to write C:\\ORVBBS\\NODE.DAT"), std::string::npos);
  EXPECT_EQ(ReadFile(Main()), "a file, not a directory");

  // 33 characters of text, 45 spaces and the two frame characters make up the full 80 columns.
  EXPECT_EQ(run.Row(7), "│The installation is NOT complete:" + std::string(45, ' ') + "│");
  EXPECT_EQ(run.Row(9).rfind("│Unable to create directory C:\\ORVBBS: File exists ", 0), 0u);
  EXPECT_NE(run.Row(22).find("more, all listed when the program ends."), std::string::npos)
      << run.Row(22);
  EXPECT_NE(run.Row(24).find("Press any key to end the installation program."), std::string::npos);
}

// One way to spoil a distribution file, with what must be reported about it.
struct DistributionCase {
  const char* what;
  // Called with the path of the file inside the distribution directory, after all files have been
  // written afresh.
  std::function<void(const fs::path& file)> spoil;
  std::string line_end;  // of the file's line on stdout
  std::string failure;   // the start of its entry in the final list
};

// A distribution file that is missing or cannot be copied is reported on its
// line and in the final list; the other files are installed, the run ends
// with status 1.
TEST_F(InstallTest, DistributionFileThatCannotBeInstalledIsReported) {
  // Only a name that is not there at all counts as missing. Opening a pipe for reading would block
  // until somebody writes to it, so the installer has to see that it is no ordinary file before it
  // reads. The link to itself can't be resolved; the system's text for that is left open.
  const std::vector<DistributionCase> cases = {
      {"missing", [](const fs::path& file) { fs::remove(file); }, " - missing",
       "ORVMAN.EXE is missing from the distribution directory " + dist_.string() + "."},
      {"a directory", [](const fs::path& file) { fs::remove(file); fs::create_directory(file); },
       " - FAILED", "Unable to copy ORVMAN.EXE to C:\\ORVBBS: not an ordinary file"},
      {"a pipe that nobody writes to",
       [](const fs::path& file) { fs::remove(file); ::mkfifo(file.c_str(), 0600); }, " - FAILED",
       "Unable to copy ORVMAN.EXE to C:\\ORVBBS: not an ordinary file"},
      {"a link to itself",
       [](const fs::path& file) { fs::remove(file); fs::create_symlink(file.filename(), file); },
       " - FAILED", "Unable to copy ORVMAN.EXE to C:\\ORVBBS: "},
  };
  for (const DistributionCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive_c_);
    fs::create_directory(drive_c_);
    // The distribution is rebuilt as well, because the case before has replaced one of its files
    // with a directory, a pipe or a link.
    fs::remove_all(dist_);
    fs::create_directory(dist_);
    WriteDistribution();
    c.spoil(dist_ / "ORVMAN.EXE");

    // The additional Enter answers the closing screen, which waits for a key when the installation
    // is not complete.
    const RunResult run = Run(kEnter + kF10 + kEnter);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Copying ORVMAN.EXE to Main BBS Directory." + c.line_end),
              lines.end())
        << run.out;
    EXPECT_EQ(lines.back(), "The installation is NOT complete:");
    // The failure must be the first thing on stderr. On the screen only its first 40 characters
    // are searched, since a row can't hold the whole text.
    EXPECT_EQ(run.err.rfind(c.failure, 0), 0u) << run.err;
    EXPECT_TRUE(run.ScreenHas("The installation is NOT complete:"));
    EXPECT_TRUE(run.ScreenHas(c.failure.substr(0, 40)));
    for (const auto& [name, target] : kDistribution) {
      // The comparison demands both things at once: the spoiled file has no copy, and the other
      // files all have one.
      EXPECT_EQ(fs::exists(Main() / target), name != "ORVMAN.EXE") << name;
    }
    EXPECT_TRUE(fs::exists(Main() / "NODE.DAT"));
  }
}

// A distribution file that is there but cannot be read is not passed over
// as missing.
TEST_F(InstallTest, UnreadableDistributionFileIsReported) {
  fs::remove(dist_ / "MAIN.MNU");
  fs::create_symlink("MAIN.MNU", dist_ / "MAIN.MNU");  // opening it fails: too many links
  const RunResult run = Run(kEnter + kF10);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Unable to copy MAIN.MNU to C:\\ORVBBS\\NWORK: "), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Main() / "NWORK" / "MAIN.MNU"));
  // A menu file copied after the unreadable one is there, so the failure did not end the copying.
  EXPECT_TRUE(fs::exists(Main() / "NWORK" / "FILES.MNU"));
}

// ---- killed, interrupted, traced and concurrent runs --------------------------------

// Every file and directory below `dir` with its bytes ("/" for a directory).
std::map<std::string, std::string> Contents(const fs::path& dir) {
  // Keyed by relative path, so two trees compare equal whatever order they were walked in.
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    contents[fs::relative(entry.path(), dir).string()] =
        entry.is_directory() ? "/" : ReadFile(entry.path());
  }
  return contents;
}

// Keys that install with the defaults whether or not the main directory
// exists: Enter answers the question, or moves on in the settings form.
const std::string kInstallAgain = kEnter + kEnter + kF10;

TEST_F(InstallTest, InterruptedInTheSettingsFormSaysWhatWasNotDone) {
  ASSERT_EQ(Run(kEnter + kF10).status, 0);
  // What an uninterrupted run with the defaults produces, to be compared with the tree after the
  // interruption and the repeated run.
  const auto reference = Contents(drive_c_);
  fs::remove_all(drive_c_);
  fs::create_directory(drive_c_);

  const RunResult run =
      RunInterrupted(kEnter, "[ -e '" + (Main() / "DISPLAY" / "FSCREEN.BBS").string() + "' ]", "INT");
  // 130, the way a shell reports a program ended by SIGINT.
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(run.err,
            "orvinstall: interrupted by Ctrl-C in the settings form: the system files "
            "SYSDAT1.DAT, SYSDAT2.DAT and NODE.DAT were not written. Run orvinstall again to "
            "complete the installation.\n");
  EXPECT_NE(run.out.find("Copying Full Screen Editor Help Screen to Display Directory.\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(Main() / "SYSDAT2.DAT"));

  // The main directory exists now, but the keys also fit a run without the question, so the same
  // string serves both situations.
  EXPECT_EQ(Run(kInstallAgain).status, 0);
  // Compared inside EXPECT_TRUE, so a difference prints this short text and not the bytes of all
  // the files.
  EXPECT_TRUE(Contents(drive_c_) == reference) << "the tree differs from one uninterrupted run";
}

TEST_F(InstallTest, InterruptedCopyLeavesNoPartOfItsFile) {
  // 600 << 20 is 629,145,600 bytes. Growing the file this way adds bytes that read as zero,
  // without this test having to write them.
  fs::resize_file(dist_ / "ZXPROT.EXE", 600 << 20);  // long enough to be caught in the copy, under load too
  for (const char* signal_name : {"INT", "TERM"}) {
    SCOPED_TRACE(signal_name);
    fs::remove_all(drive_c_);
    fs::create_directory(drive_c_);
    // The signal is sent once a hidden temporary file for ZXPROT.EXE shows up in the main
    // directory, that is, while the copy is under way and before it has its final name.
    const RunResult run = RunInterrupted(
        kEnter, "ls -a '" + Main().string() + "' 2>/dev/null | grep -q '^[.]ZXPROT.*tmp$'",
        signal_name);
    // 130 for SIGINT and 143 for SIGTERM. The first letter of the name is enough to tell the two
    // apart.
    EXPECT_EQ(run.status, 128 + (signal_name[0] == 'I' ? SIGINT : SIGTERM));
    EXPECT_EQ(run.err, std::string("orvinstall: interrupted by ") +
                           (signal_name[0] == 'I' ? "Ctrl-C" : "SIGTERM") +
                           " at \"Copying ZXPROT.EXE to Main BBS Directory.\": no file is "
                           "half-written, that step and the ones after it were not done. Run "
                           "orvinstall again to complete the installation.\n");
    EXPECT_NE(run.out.find("Copying ZXPROT.EXE to Main BBS Directory. - interrupted\n"),
              std::string::npos)
        << run.out;
    // BOARDSRV.EXE was copied before and stays. Neither ZXPROT.EXE nor its temporary file may be
    // there, and no later file either.
    EXPECT_EQ(Tree(drive_c_),
              (std::vector<std::string>{"ORVBBS", "ORVBBS/BOARDSRV.EXE", "ORVBBS/DISPLAY",
                                        "ORVBBS/MWORK", "ORVBBS/NWORK", "ORVBBS/TRANSFER",
                                        "ORVBBS/ZXTEMP"}));
  }
}

// The run lock of the installation it creates: on its MWORK.
TEST_F(InstallTest, SecondInstallationIntoTheSameDirectoryIsRefused) {
  fs::create_directories(Main() / "MWORK");
  // The lock is taken on the directory itself, so it has to be opened as one; O_DIRECTORY makes
  // the open fail on anything else.
  const int dir_fd = ::open((Main() / "MWORK").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 0);
  // An flock belongs to this open descriptor, and the installer opens the directory on its own, so
  // it conflicts with this lock until the descriptor is closed.
  ASSERT_EQ(::flock(dir_fd, LOCK_EX | LOCK_NB), 0);
  const RunResult run = Run(kEnter + "Y" + kF10);
  ::close(dir_fd);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "orvinstall: another program is changing this installation (it holds the "
                     "run lock on " + (Main() / "MWORK").string() +
                     "); try again when it has finished.\n");
  EXPECT_TRUE(run.ScreenHas("The installation is NOT complete:"));
  // The refusal comes before the first copy, so the existing installation is not touched.
  EXPECT_FALSE(fs::exists(Main() / "BOARDSRV.EXE"));
  // With the descriptor closed the lock is gone, and the same keys now install.
  EXPECT_EQ(Run(kEnter + "Y" + kF10).status, 0);
}

// What a killed run left half-written in the directories INSTALL writes to
// is removed; a running process's new version stays.
TEST_F(InstallTest, AKilledRunsTemporaryFilesAreRemoved) {
  ASSERT_EQ(Run(kEnter + kF10).status, 0);
  const auto reference = Contents(drive_c_);
  // The temporary names contain the number of the process that writes them. This one belongs to a
  // process that has ended, so its files can be recognised as left over.
  const std::string ended = std::to_string(orvtest::EndedProcessId());
  // Carries the number of the test process itself, which is running, so the installer has to leave
  // this file alone.
  const fs::path live = Main() / (".SYSDAT1.DAT." + std::to_string(::getpid()) + ".0.tmp");
  // Covers the main directory and the three subdirectories that receive files, and both 0 and 1 as
  // the number before the ending.
  for (const fs::path& stale :
       {Main() / (".SYSDAT1.DAT." + ended + ".0.tmp"), Main() / (".ZXPROT.EXE." + ended + ".0.tmp"),
        Main() / "MWORK" / (".LANGUAGE.001." + ended + ".0.tmp"),
        Main() / "NWORK" / (".MAIN.MNU." + ended + ".1.tmp"),
        Main() / "DISPLAY" / (".LCHAT.BBS." + ended + ".0.tmp")}) {
    WriteFile(stale, "half");
  }
  WriteFile(live, "in use");
  EXPECT_EQ(Run(kInstallAgain).status, 0);
  EXPECT_EQ(ReadFile(live), "in use");
  // Has to go before the comparison, because the reference tree was recorded without it.
  fs::remove(live);
  EXPECT_TRUE(Contents(drive_c_) == reference) << "the tree differs from one uninterrupted run";
}

TEST_F(InstallTest, HelpAndVersionTouchNothing) {
  const std::vector<std::string> dist_before = Tree(dist_);
  for (const char* arg : {"--help", "-h", "/?", "--version"}) {
    SCOPED_TRACE(arg);
    // The argument is quoted because the shell would otherwise treat the question mark in "/?" as
    // a wildcard. This run bypasses Program(), so it has neither the headless setting nor a drive
    // mapping from the fixture, and stdin is empty.
    const std::string command = "cd '" + dist_.string() + "' && '" ORVBBS_BIN "/orvinstall' '" +
                                arg + "' </dev/null >'" + (root_ / "out").string() + "'";
    // system() returns 0 only when the shell exited normally with status 0, so the value needs no
    // decoding here.
    EXPECT_EQ(std::system(command.c_str()), 0);
    const bool version = std::string_view(arg) == "--version";
    // Only --version prints the version line; the other three arguments must print the usage text.
    EXPECT_NE(ReadFile(root_ / "out").find(version ? "orvinstall (OrvBBS maintenance suite) 5.0\n" : "Usage: orvinstall"),
              std::string::npos);
    EXPECT_EQ(Tree(dist_), dist_before);
    EXPECT_TRUE(Tree(drive_c_).empty());
  }
}

}  // namespace
