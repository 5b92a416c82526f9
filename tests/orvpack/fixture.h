// Small installations built byte by byte for the packer's end-to-end tests,
// and a way to run the built program on them headless.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"

struct TestMessage {
  std::string date = "01/15/24";
  bool deleted = false;
  bool perm = false;
  bool priv = false;
  bool received = false;
  bool thread = false;
  std::int32_t number = 0;   // 0: position + 1
  std::int32_t origin = 0;
  std::optional<std::int32_t> index_origin;  // differs from the header's when set
  std::string text = "Hello";
  std::int16_t method = 0;
  std::string attached;
};

struct TestConference {
  std::string desc = "Test conference";
  std::int16_t days = 0;
  bool backup = false;
  bool files = true;  // false: no Mnnnn.PTR/IDX/TXT at all
  std::vector<TestMessage> messages;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

class TestInstallation {
 public:
  explicit TestInstallation(const std::vector<TestConference>& conferences, int users = 3);
  ~TestInstallation();
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Work(const std::string& name) const { return dir_ + "/MWORK/" + name; }
  static std::string ConferenceFile(int conference, const char* extension);

  // Runs orvpack in the main directory, headless; `prefix` goes before the
  // program (e.g. "faketime '1993-03-31 12:00:00'"), `env` before that.
  RunResult Run(const std::string& args, const std::string& prefix = "",
                const std::string& env = "") const;

  std::vector<messptr> Headers(int conference, const char* extension = "PTR") const;
  std::vector<messidx> Indexes(int conference, const char* extension = "IDX") const;
  messconf Conference(int conference) const;
  std::vector<messlmr> LastRead(int user) const;  // the user's USERS.SUP entries
  // The text record at `offset` of a conference's text file (length word on).
  std::string TextRecord(int conference, std::int32_t offset, const char* extension = "TXT") const;
  // Names of the files in MWORK, sorted.
  std::vector<std::string> WorkFiles() const;
  int conferences() const { return conferences_; }

 private:
  std::string dir_;
  int conferences_ = 0;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// One text record: length word, method word, data.
std::string TextRecordBytes(const std::string& data, std::int16_t method);
