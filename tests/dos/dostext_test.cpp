// The DOS text reader and the whole-file writer of lib/dos.
#include "dos/dostext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_dir_test.h"

namespace fs = std::filesystem;

namespace {

using orvtest::ReadFile;
using orvtest::WriteFile;

using DosTextTest = orvtest::TempDirTest;

// Exercises a reader that turns DOS text into lines or single characters, and a writer that builds
// a new file beside the old one and swaps it in on commit. The reader is held against a plain
// byte-by-byte model on random files, besides a few fixed ones. The writer tests follow its order
// of calls: create, write, optionally prepare, then commit. They look at the directory between the
// steps, so that the old content must still be there before the commit and no temporary file after
// it.
TEST_F(DosTextTest, ReadLineDeliversLongLinesInPiecesAndStopsAtCtrlZ) {
  const std::string long_line(300, 'x');
  // The hex escape ends before "hidden" only because "h" is no hex digit; a word starting with a
  // to f would be drawn into it.
  WriteFile(dir_ / "LIST.TXT", "one\r\n" + long_line + "\r\nlast\x1Ahidden\r\n");
  dos::TextReader reader;
  ASSERT_TRUE(reader.Open(dir_ / "LIST.TXT"));
  std::vector<std::string> lines;
  for (std::string line; reader.ReadLine(line, 255);) lines.push_back(line);
  // The 300 characters come as 255 and 45, and only the piece that ends the line carries the "\n".
  // "last" has none, because Ctrl-Z ended the text there.
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", std::string(255, 'x'),
                                             std::string(45, 'x') + "\n", "last"}));
  EXPECT_FALSE(reader.Failed());
}

// What ReadLine must deliver, byte by byte: the text ends at the first Ctrl-Z,
// CR bytes are dropped, and a line arrives in pieces of at most `max_chars`.
std::vector<std::string> ReferenceLines(const std::string& bytes, std::size_t max_chars) {
  std::vector<std::string> lines;
  // Without room for a single character no piece could ever make progress, so the answer is no
  // lines at all.
  if (max_chars == 0) return lines;
  std::string line;
  for (const char c : bytes) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    // A full piece goes out only when another character arrives, and the "\n" counts as one: with
    // a limit of 3, "abc\n" gives "abc" and then "\n".
    if (line.size() == max_chars) lines.push_back(std::exchange(line, {}));
    line.push_back(c);
    if (c == '\n') lines.push_back(std::exchange(line, {}));
  }
  // Text before a Ctrl-Z or the end of the file still counts as a line, though no "\n" closed it.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Random text of short and long lines, CR LF and bare LF or CR endings, NUL
// bytes, lines of exactly `max_chars` (plus or minus one) characters, and
// sometimes a Ctrl-Z with text after it.
std::string RandomText(std::mt19937& random, std::size_t max_chars, std::size_t size_bytes) {
  std::string text;
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  while (text.size() < size_bytes) {
    std::size_t length = random() % 90;
    // Gives max_chars - 1, max_chars or max_chars + 1. The lower bound of 1 keeps the unsigned
    // subtraction from wrapping round when max_chars is 0.
    if (chance(30)) length = std::max<std::size_t>(max_chars + random() % 3, 1) - 1;
    // Lengths up to 69999 go past the largest limit tested, 65537, so that even there some lines
    // can need a second piece.
    if (chance(3)) length = random() % 70000;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(chance(2) ? '\0' : chance(2) ? '\r' : static_cast<char>('a' + random() % 26));
    }
    // About 70 % CR LF, 15 % bare LF, and 7.5 % each of a bare CR, which ends no line, and CR CR
    // LF.
    text += chance(70) ? "\r\n" : chance(50) ? "\n" : chance(50) ? "\r" : "\r\r\n";
    if (chance(1)) text.push_back('\x1A');
  }
  return text;
}

TEST_F(DosTextTest, ReadLineMatchesTheByteWiseReading) {
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  const std::size_t max_chars_cases[] = {0, 1, 2, 3, 7, 79, 80, 254, 255, 256, 65535, 65536, 65537};
  for (const std::size_t max_chars : max_chars_cases) {
    for (int round = 0; round < 6; ++round) {
      // Round 0 reads an empty file. The size is a lower bound, since whole lines are added until
      // it is reached.
      const std::size_t size_bytes = round == 0 ? 0 : random() % 200000;
      const std::string text = RandomText(random, max_chars, size_bytes);
      WriteFile(dir_ / "LIST.TXT", text);
      dos::TextReader reader;
      ASSERT_TRUE(reader.Open(dir_ / "LIST.TXT"));
      std::vector<std::string> lines;
      for (std::string line; reader.ReadLine(line, max_chars);) lines.push_back(line);
      std::string after_end;
      // The end must hold: a further call after the last line may not deliver anything.
      EXPECT_FALSE(reader.ReadLine(after_end, max_chars));
      ASSERT_EQ(lines, ReferenceLines(text, max_chars))
          << "max_chars " << max_chars << ", round " << round << ", " << text.size() << " bytes";
    }
  }
}

TEST_F(DosTextTest, GetReadsAcrossBufferBoundaries) {
  std::string text;
  // 50000 lines of 4 bytes are 200000 bytes; without their CRs 150000 characters remain.
  for (int i = 0; i < 50000; ++i) text += "ab\r\n";
  WriteFile(dir_ / "BIG.TXT", text);
  dos::TextReader reader;
  ASSERT_TRUE(reader.Open(dir_ / "BIG.TXT"));
  std::string read;
  for (int c = reader.Get(); c >= 0; c = reader.Get()) read.push_back(static_cast<char>(c));
  EXPECT_EQ(read.size(), 150000u);
  EXPECT_EQ(read.substr(0, 6), "ab\nab\n");
  EXPECT_FALSE(reader.Open(dir_ / "MISSING.TXT"));
}

TEST_F(DosTextTest, WriterReplacesOnlyOnCommit) {
  WriteFile(dir_ / "BOARD.BAT", "old");
  dos::TextWriter writer;
  ASSERT_TRUE(writer.Create(dir_ / "BOARD.BAT"));
  writer.Write("echo off\n\n");
  // WriteBytes passes the "\n" as it is, while Write turns each into CR LF; the expected file
  // therefore ends in a bare "\n".
  writer.WriteBytes("\n", 1);
  EXPECT_EQ(ReadFile(dir_ / "BOARD.BAT"), "old");
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFile(dir_ / "BOARD.BAT"), "echo off\r\n\r\n\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"BOARD.BAT"}));
}

TEST_F(DosTextTest, CommitKeepsTheOldVersionAsBackup) {
  WriteFile(dir_ / "NEWS.BBS", "old");
  // A backup from an earlier commit is already there and must give way to the version now being
  // replaced.
  WriteFile(dir_ / "NEWS.BB$", "older");
  dos::TextWriter writer;
  ASSERT_TRUE(writer.Create(dir_ / "NEWS.BBS"));
  writer.Write("new");
  ASSERT_TRUE(writer.Commit(dir_ / "NEWS.BB$"));
  EXPECT_EQ(ReadFile(dir_ / "NEWS.BBS"), "new");
  EXPECT_EQ(ReadFile(dir_ / "NEWS.BB$"), "old");
}

TEST_F(DosTextTest, PreparedFilesAreSyncedTogetherThenCommitted) {
  std::vector<std::unique_ptr<dos::TextWriter>> writers;
  for (const char* name : {"A.BBS", "B.BBS"}) {
    WriteFile(dir_ / name, "old");
    writers.push_back(std::make_unique<dos::TextWriter>());
    ASSERT_TRUE(writers.back()->Create(dir_ / name));
    writers.back()->Write(std::string("new ") + name);
    // Preparing leaves the target alone, so many files can be made ready, synced by one call, and
    // only then renamed one after the other.
    ASSERT_TRUE(writers.back()->Prepare());
  }
  EXPECT_EQ(ReadFile(dir_ / "A.BBS"), "old");
  ASSERT_TRUE(dos::SyncFileSystem(dir_));
  ASSERT_TRUE(writers[0]->Commit(dir_ / "A.BB$"));
  ASSERT_TRUE(writers[1]->Commit());
  EXPECT_EQ(ReadFile(dir_ / "A.BBS"), "new A.BBS");
  EXPECT_EQ(ReadFile(dir_ / "A.BB$"), "old");
  EXPECT_EQ(ReadFile(dir_ / "B.BBS"), "new B.BBS");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.BB$", "A.BBS", "B.BBS"}));
}

TEST_F(DosTextTest, AbandonedOrFailedWriterLeavesEverythingAsItWas) {
  WriteFile(dir_ / "NEWS.BBS", "old");
  {
    // Leaving the scope without a commit must remove the temporary file as well.
    dos::TextWriter writer;
    ASSERT_TRUE(writer.Create(dir_ / "NEWS.BBS"));
    writer.Write("dropped");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"NEWS.BBS"}));

  fs::create_directory(dir_ / "NODE.DAT");  // the rename cannot replace a directory
  dos::TextWriter writer;
  ASSERT_TRUE(writer.Create(dir_ / "NODE.DAT"));
  writer.WriteBytes("x", 1);
  EXPECT_FALSE(writer.Commit());
  EXPECT_FALSE(writer.ErrorText().empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "NODE.DAT"));
  // The writer still exists here, so the failed commit itself has cleaned up its temporary file.
  EXPECT_EQ(Names(), (std::vector<std::string>{"NEWS.BBS", "NODE.DAT"}));

  dos::TextWriter nowhere;
  EXPECT_FALSE(nowhere.Create(dir_ / "NO" / "SUCH.DIR"));
  // After a failed Create there is nothing to put in place, and Commit has to report that too.
  EXPECT_FALSE(nowhere.Commit());
}

}  // namespace
