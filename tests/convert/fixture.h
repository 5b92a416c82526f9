// Small installations for the converter tests and a way to run the built
// programs on them headless.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace convert_test {

// A fresh directory under the test temp dir.
std::string MakeTempDir(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

template <typename Record>
std::string Bytes(const Record& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

template <typename Record>
std::vector<Record> Records(const std::string& bytes) {
  std::vector<Record> records(bytes.size() / sizeof(Record));
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::copy_n(bytes.data() + i * sizeof(Record), sizeof(Record),
                reinterpret_cast<char*>(&records[i]));
  }
  return records;
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs build/bin/<program> in `dir`, headless, stdin from /dev/null.
// With file_size_limit_bytes > 0 no file can grow beyond it (a full disk).
RunResult RunProgram(const std::string& program, const std::string& dir,
              std::int64_t file_size_limit_bytes = 0,
              const std::vector<std::string>& extra_env = {});

// The same in two halves: the started process, and its end.
struct Started {
  int pid = -1;
  std::string out_path, err_path;
};
Started StartProgram(const std::string& program, const std::string& dir,
                     std::int64_t file_size_limit_bytes = 0,
                     const std::vector<std::string>& extra_env = {});
RunResult FinishProgram(const Started& started);

// Every file below `dir` (path relative to it -> content).
std::map<std::string, std::string> Tree(const std::string& dir);

// Builds a sample installation of `release` ("2.1", "3.3", "4.x") in
// root/BBS with mksample (drive C: is root); false when mksample is not
// built. `options` are further mksample options.
bool MakeSample(const std::string& root, const std::string& release, const std::string& options);

// Text of a message decoded from a DCL implode stream or a 4.0 text record.
std::string Explode(const std::string& stream);
std::string LzssDecode(const std::string& coded);
// The implode stream of a 3.x text (ASCII literals, 1024-byte dictionary).
std::string Implode(const std::string& text);

}  // namespace convert_test
