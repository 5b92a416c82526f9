// DOS path names on the host: drives, case-insensitive lookup, relative
// paths, long paths and the reverse mapping.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dos/dos.h"
#include "peer_process.h"

namespace {

namespace fs = std::filesystem;

// A mapped drive C: holding OrvBBS/MWork/mconf.dat and two directories whose
// names differ only in letter case.
class PathTest : public ::testing::Test {
 protected:
  // Drive mappings come from the environment, so D and Q are cleared: a value set by the caller
  // would make the unmapped-drive test find a root, or let D win in DosPathOf where C is expected.
  void SetUp() override {
    fs::create_directories(root_ / "OrvBBS/MWork");
    // Needs a case-sensitive host file system. Where DATA and data are one directory, the lookups
    // that expect each exact name cannot both hold.
    fs::create_directories(root_ / "DATA");
    fs::create_directories(root_ / "data");
    std::ofstream(root_ / "OrvBBS/MWork/mconf.dat") << "x";
    ::setenv("ORVBBS_DRIVE_C", root_.path().c_str(), 1);
    ::unsetenv("ORVBBS_DRIVE_D");
    ::unsetenv("ORVBBS_DRIVE_Q");
  }
  // The environment belongs to the process, not to the fixture. A mapping left set would point
  // later tests at a directory that root_ has already removed.
  void TearDown() override {
    ::unsetenv("ORVBBS_DRIVE_C");
    ::unsetenv("ORVBBS_DRIVE_D");
  }

  // ScratchDir stores the canonical path, so it can be compared with the current directory even
  // when the temporary directory is reached through a link.
  orvtest::ScratchDir root_;
};

// Restores the current directory when the test ends.
class InDirectory {
 public:
  // The old directory is read in the initialiser, before the body changes it. If the change
  // throws, the destructor does not run, and nothing needs restoring.
  explicit InDirectory(const std::string& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  // Runs when the test body ends, before the fixture removes root_, so the process does not stay
  // in a deleted directory.
  ~InDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST_F(PathTest, ResolvesDrivesSeparatorsAndLetterCase) {
  const std::string r = root_.path();
  // Each part is looked up by itself. In C:\ORVBBS\NEW\Sub\X.DAT the first part becomes OrvBBS,
  // NEW is missing, and from there on the given spelling stays. C:\Data matches neither directory
  // exactly, and DATA sorts before data because capitals have the lower codes.
  const struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {"C:\\ORVBBS\\MWORK\\MCONF.DAT", r + "/OrvBBS/MWork/mconf.dat"},
      {"c:/orvbbs/mwork/mconf.dat", r + "/OrvBBS/MWork/mconf.dat"},
      {"C:\\OrvBBS\\MWork\\mconf.dat", r + "/OrvBBS/MWork/mconf.dat"},
      // New names are kept as given, also below a missing directory.
      {"C:\\ORVBBS\\MWORK\\M0001.PTR", r + "/OrvBBS/MWork/M0001.PTR"},
      {"C:\\ORVBBS\\NEW\\Sub\\X.DAT", r + "/OrvBBS/NEW/Sub/X.DAT"},
      // An exact match wins; otherwise the smallest of the equal names.
      {"C:\\data", r + "/data"},
      {"C:\\DATA", r + "/DATA"},
      {"C:\\Data", r + "/DATA"},
      // "." and ".."; ".." stops at the drive's root.
      {"C:\\ORVBBS\\.\\MWORK\\..\\MWORK\\\\MCONF.DAT", r + "/OrvBBS/MWork/mconf.dat"},
      {"C:\\..\\..\\ORVBBS", r + "/OrvBBS"},
      {"C:\\", r},
      {"C:", r},
      {"C:ORVBBS", r + "/OrvBBS"},
      // Host paths, with either separator.
      {r + "/orvbbs\\mwork", r + "/OrvBBS/MWork"},
      {r + "\\ORVBBS\\MWORK\\MCONF.DAT", r + "/OrvBBS/MWork/mconf.dat"},
  };
  for (const auto& c : cases) {
    const dos::Resolved resolved = dos::ResolvePath(c.dos);
    // Names that do not exist must resolve without an error too, since callers create files
    // through the same paths.
    EXPECT_EQ(resolved.error, dos::Error::kNone) << c.dos;
    EXPECT_EQ(resolved.host, c.host) << c.dos;
  }
}

TEST_F(PathTest, RelativePathsStartAtTheCurrentDirectory) {
  // Must be a named variable: a temporary would restore the old directory at the end of this
  // statement.
  const InDirectory in_bbs(root_ / "OrvBBS");
  EXPECT_EQ(dos::CurrentDirectory(), root_ / "OrvBBS");
  EXPECT_EQ(dos::ResolvePath("MWORK\\MCONF.DAT").host, root_ / "OrvBBS/MWork/mconf.dat");
  EXPECT_EQ(dos::ResolvePath("..\\data").host, root_ / "data");
  EXPECT_EQ(dos::ResolvePath("mconf.da$").host, root_ / "OrvBBS/mconf.da$");
  // An empty path is an error; it does not stand for the current directory.
  EXPECT_EQ(dos::ResolvePath("").error, dos::Error::kNotFound);
}

TEST_F(PathTest, UnmappedDriveNamesTheVariableToSet) {
  // The second path has a small letter and no separator after the colon, yet the message must name
  // the variable with a capital Q.
  for (const char* path : {"Q:\\BBS\\MCONF.DAT", "q:bbs"}) {
    const dos::Resolved resolved = dos::ResolvePath(path);
    EXPECT_EQ(resolved.error, dos::Error::kBadDrive) << path;
    EXPECT_NE(resolved.message.find("ORVBBS_DRIVE_Q"), std::string::npos) << resolved.message;
  }
  // The open must pass on the resolver's error and not turn it into kNotFound.
  EXPECT_EQ(dos::OpenShared("Q:\\X.DAT", "rb", dos::kDenyNone).error, dos::Error::kBadDrive);
  EXPECT_FALSE(dos::DriveMap::FromEnvironment().Root('Q').has_value());
  EXPECT_EQ(dos::DriveMap::FromEnvironment().Root('c'), root_.path());
}

TEST_F(PathTest, PathsLongerThan300CharactersWork) {
  std::string dos_path = "C:";
  std::string host_path = root_.path();
  // Each name has 6 + 45 = 51 characters, 52 with its separator, so eight levels give 416. With
  // "C:" and "\MESSAGES.DAT" the DOS path has 2 + 416 + 13 = 431 characters.
  for (int level = 0; level < 8; ++level) {
    const std::string name = "level" + std::to_string(level) + std::string(45, 'x');
    host_path += "/" + name;
    // Capitals make every level differ from the host name, so no level can be found by an exact
    // match.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    dos_path += "\\" + upper;
  }
  fs::create_directories(host_path);
  dos_path += "\\MESSAGES.DAT";
  host_path += "/MESSAGES.DAT";
  ASSERT_GT(dos_path.size(), 300u);

  EXPECT_EQ(dos::ResolvePath(dos_path).host, host_path);
  const dos::OpenResult created = dos::OpenShared(dos_path, "wb", dos::kDenyNone);
  ASSERT_EQ(created.error, dos::Error::kNone);
  std::fputs("hello", created.stream);
  std::fclose(created.stream);
  // Counted after fclose, because the five bytes may sit in the stream's buffer until then.
  EXPECT_EQ(dos::FileLength(dos_path), 5);
  EXPECT_TRUE(fs::exists(host_path));
}

TEST_F(PathTest, DosPathOfUsesTheLongestMappedRootAndKeepsHostNames) {
  ::setenv("ORVBBS_DRIVE_D", (root_ / "OrvBBS/MWork").c_str(), 1);
  const std::string r = root_.path();
  // MWork/mconf.dat lies below both roots, and D's is longer, so it becomes D:\mconf.dat. MWorkX
  // merely begins with the same letters as D's root and must fall to C; the directory beside the
  // root with an added X must match no drive for the same reason.
  const struct {
    std::string host;
    std::optional<std::string> dos;
  } cases[] = {
      {r, "C:\\"},
      {r + "/OrvBBS", "C:\\OrvBBS"},
      {r + "/OrvBBS/../OrvBBS/", "C:\\OrvBBS"},
      {r + "/OrvBBS/MWork/mconf.dat", "D:\\mconf.dat"},
      {r + "/OrvBBS/MWorkX", "C:\\OrvBBS\\MWorkX"},
      {r + "X/OrvBBS", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::DosPathOf(c.host), c.dos) << c.host;

  const InDirectory in_bbs(root_ / "OrvBBS");
  // A relative host path starts at the current directory, and a path that is itself a drive's root
  // keeps the final backslash.
  EXPECT_EQ(dos::DosPathOf("MWork"), "D:\\");
}

TEST_F(PathTest, DosPathOfSeesThroughALinkedDriveRoot) {
  fs::create_directory_symlink(root_ / "OrvBBS", root_ / "link");
  ::setenv("ORVBBS_DRIVE_C", (root_ / "link").c_str(), 1);
  // The text of this path does not begin with C's root, which is the link, so the match has to be
  // made on paths with links resolved.
  EXPECT_EQ(dos::DosPathOf(root_ / "OrvBBS/MWork"), "C:\\MWork");
  EXPECT_EQ(dos::DosPathOf(root_ / "link/MWork"), "C:\\MWork");
}

}  // namespace
