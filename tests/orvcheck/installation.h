// A small mksample installation to spoil, and orvcheck run on it headless.
#pragma once

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"

struct RunResult {
  int status = -1;
  std::string out;      // orvcheck's without its heading line
  std::string err;
  bool heading = false;  // orvcheck printed its heading line
};

// Each line of --json output, parsed.
std::vector<nlohmann::json> JsonLines(const std::string& out);

class Installation {
 public:
  // mksample with a few conferences, users and areas (aliases on).
  explicit Installation(const std::string& mksample_arguments =
                            "--conferences 3 --messages 60 --users 5 --areas 2 --aliases");
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Work(const std::string& name) const { return dir_ + "/MWORK/" + name; }
  std::string Read(const std::string& path) const { return orvtest::ReadFile(path); }
  void Write(const std::string& path, const std::string& bytes) const {
    orvtest::WriteFile(path, bytes);
  }

  // Runs a program of build/bin in the main directory (drive C mapped,
  // short retries, C locale); `env` goes before the program.
  RunResult Run(const std::string& program, const std::string& args,
                const std::string& env = "") const;
  RunResult Check(const std::string& args = "") const { return Run("orvcheck", args); }

  // Record n (from 1) of a file of fixed records, read and written whole.
  template <class Record>
  Record Get(const std::string& path, std::int64_t n) const {
    const std::string bytes = Read(path);
    Record record{};
    std::memcpy(&record, bytes.data() + (n - 1) * sizeof(Record), sizeof(Record));
    return record;
  }
  template <class Record>
  void Put(const std::string& path, std::int64_t n, const Record& record) const {
    std::string bytes = Read(path);
    std::memcpy(bytes.data() + (n - 1) * sizeof(Record), &record, sizeof(Record));
    Write(path, bytes);
  }

 private:
  std::string root_;
  std::string dir_;
};
