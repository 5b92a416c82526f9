// Telling an installation's release from SYSDAT1.DAT's version words and the
// record layouts of its files.
#include "installation/release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "records/records.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

using installation::DataRelease;
using orvtest::WriteFile;

struct Version {
  std::int16_t major = 0;
  std::int16_t minor = 0;
};

// Each test gets its own directory under /tmp, where Build lays out an installation of the wanted
// release. Only the version words and the file lengths vary between releases.
class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/release-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // SYSDAT1.DAT with the version words, and MWORK files of the given lengths.
  void Build(Version version, const std::map<std::string, std::size_t>& work_files) const {
    // Value-initialised, so every field but the two version words is zero. The record is then
    // written as its raw bytes, which gives the file exactly the length of a sysdat1.
    sysdat1 record{};
    record.version_major = version.major;
    record.version_minor = version.minor;
    WriteFile(dir_ / "SYSDAT1.DAT", std::string(reinterpret_cast<const char*>(&record),
                                                sizeof record));
    // An MWORK that already exists is no error, and files from an earlier Build stay in it. A
    // caller that needs a fresh set has to remove the directory first.
    fs::create_directory(dir_ / "MWORK");
    // The contents are all zero bytes, so a file's length is the only evidence it can give of its
    // record layout.
    for (const auto& [name, length] : work_files) {
      WriteFile(dir_ / "MWORK" / name, std::string(length, '\0'));
    }
  }

  fs::path dir_;
};

TEST_F(ReleaseTest, VersionWordsAndLayoutsTellTheRelease) {
  struct Case {
    const char* what;
    Version version;
    std::map<std::string, std::size_t> work_files;
    DataRelease release;
  };
  // Lengths are chosen as multiples of a record size: 478 is two 239-byte headers and 316 is two
  // of 158. A 1024-byte MCONF.DAT counts four 256-byte conferences, so M0004.PTR is evidence and
  // M0009.PTR is not. The damaged file's 100 bytes are shorter than either header and do not
  // overturn the 5.0 verdict.
  const Case cases[] = {
      {"5.0", {5, 0},
       {{"MCONF.DAT", 512}, {"M0001.PTR", 478}, {"M0002.PTR", 0}, {"FAREA.DAT", 2560}},
       DataRelease::k50},
      {"5.0 without files", {5, 0}, {}, DataRelease::k50},
      {"5.0 with one damaged header file", {5, 0},
       {{"M0001.PTR", 478}, {"M0002.PTR", 100}}, DataRelease::k50},
      {"stamped, headers not widened", {5, 0}, {{"M0001.PTR", 478}, {"M0002.PTR", 316}},
       DataRelease::kPartly50},
      {"stamped, areas not widened", {5, 0}, {{"FAREA.DAT", 1024}}, DataRelease::kPartly50},
      {"4.x", {4, 1}, {{"MCONF.DAT", 256}, {"M0001.PTR", 316}, {"FAREA.DAT", 512}},
       DataRelease::k4x},
      {"4.x without files", {4, 1}, {}, DataRelease::k4x},
      {"4.x words, 5.0 files", {4, 1}, {{"M0001.PTR", 478}}, DataRelease::kUnknown},
      {"3.3", {3, 3}, {{"MCONF.DAT", 200}, {"M0001.PTR", 316}}, DataRelease::k3x},
      {"3.0 made by up21to30 (words stay 2.1)", {2, 1},
       {{"MCONF.DAT", 200}, {"M0001.PTR", 316}}, DataRelease::k3x},
      {"2.1", {2, 1}, {{"MCONF.DAT", 196}, {"M0001.PTR", 280}}, DataRelease::k21},
      {"2.1 headers behind a 5.0 stamp", {5, 0}, {{"M0001.PTR", 280}}, DataRelease::kUnknown},
      // A header file beyond MCONF.DAT's conferences, left by a removed
      // conference, is no part of the installation.
      {"5.0 with a 4.x header file beyond its conferences", {5, 0},
       {{"MCONF.DAT", 1024}, {"M0001.PTR", 478}, {"M0004.PTR", 239}, {"M0009.PTR", 316},
        {"FAREA.DAT", 2560}},
       DataRelease::k50},
      {"5.0 with no conference and an old header file", {5, 0},
       {{"MCONF.DAT", 0}, {"M0001.PTR", 316}}, DataRelease::k50},
      {"stamped, the last counted conference not widened", {5, 0},
       {{"MCONF.DAT", 1024}, {"M0001.PTR", 478}, {"M0004.PTR", 316}}, DataRelease::kPartly50},
      {"unknown words, no evidence", {9, 9}, {}, DataRelease::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Build would keep the previous row's files, and an old header file could then change this
    // row's verdict.
    fs::remove_all(dir_ / "MWORK");
    Build(c.version, c.work_files);
    const installation::ReleaseFinding found = installation::FindRelease(installation::Installation::At(dir_.string()));
    EXPECT_EQ(found.release, c.release) << found.evidence;
    // CheckRelease50 must report a problem for every release but k50, so a partly converted
    // installation is refused like an old one.
    EXPECT_EQ(installation::CheckRelease50(installation::Installation::At(dir_.string())).has_value(), c.release != DataRelease::k50);
  }
}

TEST_F(ReleaseTest, TheLineNamesWhatWasFoundAndWhatToRunAndTheEvidenceTheFile) {
  struct Expected {
    std::string line;
    std::string evidence;
  };
  // The installation is looked up anew on each call, so each check sees the files as the steps
  // before it left them. A failed ASSERT leaves only the lambda, and the later checks still run.
  const auto check = [this](const Expected& expected) {
    const std::optional<installation::ReleaseProblem> problem = installation::CheckRelease50(installation::Installation::At(dir_.string()));
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->line, expected.line);
    EXPECT_EQ(problem->evidence, expected.evidence);
  };
  // Nothing has been built yet, so this is the case of a directory without SYSDAT1.DAT.
  check({"No OrvBBS installation here; run in the main BBS directory.",
         dir_.string() + " holds no SYSDAT1.DAT"});

  // There is no MCONF.DAT to count conferences here, yet the header file is still used. The
  // evidence keeps its lower-case name as found on disk.
  Build({4, 1}, {{"m0001.ptr", 158}});
  check({"This installation's data is release 4.x; run up4xto50 first.",
         "MWORK\\m0001.ptr holds 158-byte headers"});

  // m0001.ptr with its 158-byte header is still in MWORK from the step before. The 98-byte
  // MCONF.DAT record decides all the same, and the evidence names that file.
  Build({2, 1}, {{"MCONF.DAT", 98}});
  check({"This installation's data is release 2.1; run up21to30, up33to40 and up4xto50 first.",
         "MWORK\\MCONF.DAT holds 98-byte records"});

  // Five bytes replace the whole record, so there are no version words to read and the files left
  // in MWORK do not change the answer.
  WriteFile(dir_ / "SYSDAT1.DAT", "short");
  check({"This installation's data is in no release this program knows.",
         "SYSDAT1.DAT is shorter than its 256-byte record"});
}

}  // namespace
