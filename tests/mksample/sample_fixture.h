// Runs build/bin/mksample into temporary directories and reads back what it
// made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A temporary drive: ORVBBS_DRIVE_<letter> names `root`; removed at the end.
class MksampleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs mksample with a clean environment holding only the given variables
  // (besides PATH).
  RunResult Run(const std::string& arguments, const std::vector<std::string>& environment) const;
  // Runs mksample on root/<dir> with drive C mapped to root; asserts success.
  std::string Make(const std::string& dir, const std::string& arguments = "");

  std::string root_;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Every file below `dir`, relative path -> contents.
std::map<std::string, std::string> ReadTree(const std::string& dir);

template <class Record>
std::vector<Record> Records(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % sizeof(Record), 0u) << "record size " << sizeof(Record);
  std::vector<Record> records(bytes.size() / sizeof(Record));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
  return records;
}

// Splits NUL-ended lines; fails the test when the text does not end in NUL.
std::vector<std::string> NulLines(const std::string& text);
// Splits DOS text into lines; fails the test on a line feed without CR.
std::vector<std::string> DosLines(const std::string& text);

// Decoders of the stored texts.
std::string LzssDecoded(const std::string& coded);
std::string Exploded(const std::string& stream);
