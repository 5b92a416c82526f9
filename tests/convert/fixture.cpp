/*
 * Gives the converter tests scratch directories, whole-file reads and writes, child processes and
 * wrappers round the codecs. StartProgram forks a program whose output goes to two files beside
 * the test directory; FinishProgram waits for that pid and only then reads the files back. Tree
 * turns a directory into a map, so that two states compare with one ==. The decoding wrappers
 * report a bad status as a non-fatal test failure and still return the bytes they got.
 */
#include "fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "dcl/dcl.h"
#include "lzss/lzss.h"

namespace convert_test {

std::string MakeTempDir(const std::string& name) {
  // The pid keeps parallel test processes apart. Normalizing folds the double slash that arises
  // when TempDir() already ends in one.
  const std::string dir = std::filesystem::path(testing::TempDir() + "/convert_" + name + "_" +
                                                std::to_string(getpid()))
                              .lexically_normal()
                              .string();
  // A process that had the same pid earlier may have left files here.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as an empty string, so use FileExists where missing and empty
// must differ.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of the statement, so the bytes can be read back on
  // return.
  std::ofstream(path, std::ios::binary) << bytes;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

Started StartProgram(const std::string& program, const std::string& dir,
                     std::int64_t file_size_limit_bytes, const std::vector<std::string>& extra_env) {
  // Beside the test's own directory: tests run in parallel processes.
  Started started;
  started.out_path = dir + "_" + program + ".stdout";
  started.err_path = dir + "_" + program + ".stderr";
  started.pid = fork();
  if (started.pid == 0) {
    // The child leaves by _exit, so the test process's exit handlers and buffered output do not
    // run a second time in it.
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("ORVBBS_UI", "headless", 1);
    setenv("ORVBBS_RETRY_MS", "1", 1);
    // Comes after the defaults so that a test can override them. putenv keeps the pointer it is
    // given, hence the copy that is not freed.
    for (const std::string& assignment : extra_env) putenv(strdup(assignment.c_str()));
    if (file_size_limit_bytes > 0) {
      // An ignored signal stays ignored across exec, so a write past the limit fails with an error
      // instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(file_size_limit_bytes),
                         static_cast<rlim_t>(file_size_limit_bytes)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::string path = std::string(ORVBBS_BIN) + "/" + program;
    execl(path.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return started;
}

RunResult FinishProgram(const Started& started) {
  RunResult result;
  int status = 0;
  waitpid(started.pid, &status, 0);
  // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(started.out_path);
  result.err = ReadFile(started.err_path);
  return result;
}

RunResult RunProgram(const std::string& program, const std::string& dir,
                     std::int64_t file_size_limit_bytes, const std::vector<std::string>& extra_env) {
  return FinishProgram(StartProgram(program, dir, file_size_limit_bytes, extra_env));
}

std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string relative = std::filesystem::relative(entry.path(), dir).string();
    // The marker makes an empty directory count in a comparison.
    tree[relative] = entry.is_directory() ? "<dir>" : ReadFile(entry.path().string());
  }
  return tree;
}

bool MakeSample(const std::string& root, const std::string& release, const std::string& options) {
  const std::string bin = ORVBBS_BIN;
  if (!FileExists(bin + "/mksample")) return false;
  // The shell splits `options` into separate arguments; `root` is unquoted too and must hold no
  // spaces.
  const std::string command = "env ORVBBS_DRIVE_C=" + root + " " + bin + "/mksample " + root +
                              "/BBS --release " + release + " " + options + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

std::string Explode(const std::string& stream) {
  dcl::ExplodeWork work;
  const dcl::Exploded text = dcl::Explode(stream, 65535, work);
  EXPECT_EQ(text.status, dcl::Status::kOk) << dcl::StatusText(text.status);
  return std::string(text.bytes.begin(), text.bytes.end());
}

std::string Implode(const std::string& text) {
  dcl::ImplodeWork work;
  const std::span<const char> stream =
      dcl::Implode(text, dcl::LiteralMode::kAscii, dcl::Dictionary::k1024, work);
  // A span does not own its bytes, so they are copied out before `work` goes away.
  return std::string(stream.begin(), stream.end());
}

std::string LzssDecode(const std::string& coded) {
  lzss::DecodeWork work;
  const lzss::Decoded text = lzss::Decode(coded, 65535, work);
  EXPECT_EQ(text.status, lzss::Status::kOk);
  return std::string(text.bytes.begin(), text.bytes.end());
}

}  // namespace convert_test
