// Replacing a file whole, and removing what killed runs left behind.
#include "dos/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_dir_test.h"

namespace fs = std::filesystem;

namespace {

using orvtest::EndedProcessId;
using orvtest::ReadFile;
using orvtest::WriteFile;

using FileReplacementTest = orvtest::TempDirTest;

// Covers replacing a file whole through a temporary file in the same directory, and the clean-up
// of such files when their process has ended. The temporary name carries the target's name, the
// process id and a counter; the clean-up reads the id back from it to decide what may go. Most
// tests finish by listing the directory, so a file left over or removed by mistake shows up.
TEST_F(FileReplacementTest, ReservedRoomIsFilledLastAndThePermissionsStay) {
  WriteFile(dir_ / "FILES.BIN", "old");
  // A mode of 0640 is set on purpose, so that the new file has to take it over from the old one.
  fs::permissions(dir_ / "FILES.BIN", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read);
  dos::FileReplacement file;
  ASSERT_TRUE(file.Create(dir_ / "FILES.BIN"));
  const std::string temp_name = fs::path(file.TemporaryPath()).filename();
  EXPECT_EQ(dos::TemporaryNameOwner(temp_name, "FILES.BIN"), ::getpid());

  // Holds two bytes free for a value known only once the records are written, as with a count at
  // the head of a file.
  file.WriteBytes("\0\0", 2);
  const std::string records(200000, 'r');  // more than the buffer holds
  file.WriteBytes(records.data(), records.size());
  file.WriteBytesAt(0, "\x07\x00", 2);
  file.WriteBytes("end", 3);
  // 2 + 200000 + 3 bytes: filling the reserved room does not move the position, so "end" still
  // lands after the records.
  EXPECT_EQ(file.Position(), 200005);
  EXPECT_EQ(ReadFile(dir_ / "FILES.BIN"), "old");
  ASSERT_TRUE(file.Commit());

  // The length is given because the second byte is a NUL, at which a plain literal would end.
  EXPECT_EQ(ReadFile(dir_ / "FILES.BIN"), std::string("\x07\x00", 2) + records + "end");
  EXPECT_EQ(fs::status(dir_ / "FILES.BIN").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FILES.BIN"}));
}

TEST_F(FileReplacementTest, TwoReplacementsOfOneFileUseTwoTemporaryNames) {
  dos::FileReplacement first;
  dos::FileReplacement second;
  ASSERT_TRUE(first.Create(dir_ / "FILES.BIN"));
  ASSERT_TRUE(second.Create(dir_ / "FILES.BIN"));
  // Both names hold the same process id and target, so only the counter can keep them apart.
  EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
  first.WriteBytes("first", 5);
  second.WriteBytes("second", 6);
  ASSERT_TRUE(first.Commit());
  ASSERT_TRUE(second.Commit());
  EXPECT_EQ(ReadFile(dir_ / "FILES.BIN"), "second");
  EXPECT_EQ(Names(), (std::vector<std::string>{"FILES.BIN"}));
}

TEST_F(FileReplacementTest, AReleasedNewVersionStaysForItsCallerToPutInPlace) {
  WriteFile(dir_ / "MCONF.DAT", "old");
  std::string temporary;
  {
    dos::FileReplacement file;
    ASSERT_TRUE(file.Create(dir_ / "MCONF.DAT"));
    file.WriteBytes("new", 3);
    ASSERT_TRUE(file.Prepare());
    // The path has to be fetched before Release, after which the object no longer knows it and its
    // destructor leaves the file alone.
    temporary = file.TemporaryPath();
    file.Release();
    EXPECT_EQ(file.TemporaryPath(), "");
  }
  EXPECT_EQ(ReadFile(temporary), "new");
  EXPECT_EQ(ReadFile(dir_ / "MCONF.DAT"), "old");
}

TEST(TemporaryNameOwner, KnowsOnlyTheReplacementPattern) {
  struct Case {
    const char* entry;
    const char* target;
    std::optional<pid_t> owner;
  };
  // An empty target accepts a temporary file of any target. The name is read from its end: in
  // ".A.B.C.12.3.tmp" 3 is the counter, 12 the process id and "A.B.C" the target. 99999999999 does
  // not fit a 32-bit process id.
  const Case cases[] = {
      {".FILES.BIN.4242.0.tmp", "", 4242},
      {".FILES.BIN.4242.17.tmp", "files.bin", 4242},  // DOS names ignore case
      {".A.B.C.12.3.tmp", "A.B.C", 12},
      {".FILES.BIN.4242.0.tmp", "FILES.BI", std::nullopt},
      {".FILES.BIN.4242.0.tmp", "MCONF.DAT", std::nullopt},
      {"FILES.BIN.4242.0.tmp", "", std::nullopt},   // no leading dot
      {".FILES.BIN.4242.tmp", "", std::nullopt},    // no counter
      {".FILES.BIN.42x.0.tmp", "", std::nullopt},   // pid not a number
      {".FILES.BIN.0.0.tmp", "", std::nullopt},     // no process has id 0
      {".FILES.BIN.-5.0.tmp", "", std::nullopt},
      {".FILES.BIN.4242.0.TMP", "", std::nullopt},  // made by someone else
      {".4242.0.tmp", "", std::nullopt},            // no name
      {".FILES.BIN.99999999999.0.tmp", "", std::nullopt},
      {".FILES.BIN.4242.0.tmp~", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::TemporaryNameOwner(c.entry, c.target), c.owner) << c.entry << " / " << c.target;
  }
}

TEST_F(FileReplacementTest, OnlyTemporariesOfEndedProcessesAreRemoved) {
  const std::string dead = std::to_string(EndedProcessId());
  // The parent process serves as one that is still running.
  const std::string alive = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  // The explicit std::string items give the braced list a single element type, which the range-for
  // needs.
  for (const std::string& name :
       {".FILES.BIN." + dead + ".0.tmp", ".FILES.BIN." + dead + ".1.tmp",
        ".MCONF.DAT." + dead + ".0.tmp", ".FILES.BIN." + alive + ".0.tmp",
        ".FILES.BIN." + own + ".0.tmp", std::string("FILES.BIN"), std::string(".NOTES.tmp"),
        "FILES.BIN." + dead + ".0.tmp"}) {
    WriteFile(dir_ / name, "x");
  }

  // Counters 0 and 1 of the ended process go; its file for MCONF.DAT stays until the call without
  // a target name.
  EXPECT_EQ(dos::RemoveStaleTemporaries(dir_, "FILES.BIN"), 2);
  EXPECT_TRUE(fs::exists(dir_ / (".MCONF.DAT." + dead + ".0.tmp")));
  EXPECT_EQ(dos::RemoveStaleTemporaries(dir_), 1);
  std::vector<std::string> kept{".FILES.BIN." + alive + ".0.tmp", ".FILES.BIN." + own + ".0.tmp",
                                ".NOTES.tmp", "FILES.BIN", "FILES.BIN." + dead + ".0.tmp"};
  // The process ids differ from run to run, and with them the order of the names.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(), kept);
  EXPECT_EQ(dos::RemoveStaleTemporaries(dir_ / "MISSING"), 0);
}

}  // namespace
