/*
 * Builds a throwaway sample installation with mksample under a fresh temporary directory and runs
 * the suite's programs in it through the shell. The constructor sets the two paths that Run and
 * the tests build on, each Run starts a new process with a controlled environment and returns its
 * status and captured output, and the destructor deletes the whole directory. JsonLines turns
 * captured --json text into values a test can index.
 */
#include "installation.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include "support/run_heading.h"

namespace fs = std::filesystem;

Installation::Installation(const std::string& mksample_arguments) {
  std::string pattern = (fs::temp_directory_path() / "orvcheck-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  dir_ = root_ + "/BBS";
  const std::string command = "ORVBBS_DRIVE_C=" + root_ + " " + ORVBBS_BIN + "/mksample " + dir_ +
                              " " + mksample_arguments + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("mksample failed");
}

Installation::~Installation() { fs::remove_all(root_); }

RunResult Installation::Run(const std::string& program, const std::string& args,
                            const std::string& env) const {
  // Both capture files lie above the main directory, so a test that compares that directory before
  // and after a run does not meet them.
  const std::string out = root_ + "/.out", err = root_ + "/.err";
  // `env` follows the defaults, so a variable set in both takes the caller's value.
  const std::string command = "cd " + dir_ + " && env -u ORVBBS_CHARSET LC_ALL=C ORVBBS_UI=headless " +
                              "ORVBBS_RETRY_MS=20 ORVBBS_DRIVE_C=" + root_ + " " + env + " " +
                              ORVBBS_BIN + "/" + program + " " + args + " >" + out + " 2>" + err +
                              " </dev/null";
  RunResult result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = Read(out);
  if (program == "orvcheck") {
    const std::string without_heading = orvtest::WithoutRunHeading(result.out);
    result.heading = without_heading.size() != result.out.size();
    result.out = without_heading;
  }
  result.err = Read(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  // Text after the last newline is not parsed.
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
  }
  return lines;
}
