/*
 * Runs the mksample program through the shell inside a temporary directory and turns what it
 * leaves behind into strings, maps and lines for the tests. SetUp creates the directory in root_,
 * Run and Make work below it, and TearDown deletes it with everything in it. The splitting and
 * decoding helpers check their input as they go and report bad data as test failures.
 */
#include "sample_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "dcl/dcl.h"
#include "lzss/lzss.h"

namespace fs = std::filesystem;

void MksampleTest::SetUp() {
  // mkdtemp overwrites the six X characters in place with a unique ending, so the string must be
  // writable and is taken as root_ only after the call has succeeded.
  std::string pattern = (fs::temp_directory_path() / "mksample-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
}

void MksampleTest::TearDown() { fs::remove_all(root_); }

RunResult MksampleTest::Run(const std::string& arguments,
                          const std::vector<std::string>& environment) const {
  const std::string out = root_ + "/.out", err = root_ + "/.err";
  std::string command = "env -i PATH=/usr/bin:/bin";
  for (const std::string& variable : environment) command += " '" + variable + "'";
  // The arguments go in unquoted so that the shell splits them into words, while each variable
  // above is quoted as one word.
  command += " " + std::string(ORVBBS_BIN) + "/mksample " + arguments + " >" + out + " 2>" + err;
  RunResult result;
  const int raw = std::system(command.c_str());
  // An end other than a normal exit becomes -1, which matches neither the 0 nor the 1 that tests
  // expect.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  // Both files are removed once read, so a later look at the root does not find them.
  fs::remove(out);
  fs::remove(err);
  return result;
}

std::string MksampleTest::Make(const std::string& dir, const std::string& arguments) {
  const RunResult run = Run(root_ + "/" + dir + " " + arguments, {"ORVBBS_DRIVE_C=" + root_});
  // Not an ASSERT, since the function returns a value; the path comes back even after a failed
  // run.
  EXPECT_EQ(run.status, 0) << run.err;
  return root_ + "/" + dir;
}

// Reads in binary so that CR LF and NUL bytes survive. A missing file gives an empty string, just
// as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::map<std::string, std::string> ReadTree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string relative = fs::relative(entry.path(), dir).string();
    // Directories get an entry too, so an empty one still counts in a comparison or a size.
    tree[relative] = entry.is_regular_file() ? ReadFile(entry.path().string()) : "<dir>";
  }
  return tree;
}

std::vector<std::string> NulLines(const std::string& text) {
  std::vector<std::string> lines;
  EXPECT_TRUE(!text.empty() && text.back() == '\0') << "text does not end in NUL";
  std::size_t start = 0;
  // Empty lines are kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::vector<std::string> DosLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_TRUE(end > start && text[end - 1] == '\r') << "bare LF at " << end;
    lines.push_back(text.substr(start, end - start - 1));
  }
  // start stands behind the last line feed and equals the size only when nothing follows it. An
  // empty text passes and gives no lines.
  EXPECT_EQ(start, text.size()) << "last line without CR LF";
  return lines;
}

std::string LzssDecoded(const std::string& coded) {
  // The work area is kept between calls, so the decoded bytes are copied into a string of their
  // own before the next call uses it again.
  static lzss::DecodeWork work;
  const lzss::Decoded text = lzss::Decode(coded, 65535, work);
  EXPECT_EQ(text.status, lzss::Status::kOk);
  return std::string(text.bytes.begin(), text.bytes.end());
}

std::string Exploded(const std::string& stream) {
  static dcl::ExplodeWork work;
  const dcl::Exploded text = dcl::Explode(stream, 65535, work);
  EXPECT_EQ(text.status, dcl::Status::kOk) << dcl::StatusText(text.status);
  return std::string(text.bytes.begin(), text.bytes.end());
}
