/*
 * Reads the version words from SYSDAT1.DAT and compares the major one with the release a converter
 * takes.
 */
#include "common/data_version.h"

#include "common/files.h"
#include "data/records.h"

namespace convert {

namespace {
constexpr int kNewestRelease = 5;
}

std::optional<DataVersion> ReadDataVersion(const std::string& main_dir) {
  InputFile file;
  sysdat1 record{};
  if (!file.Open(PathIn(main_dir, "SYSDAT1.DAT")) || !file.Read(&record, sizeof record)) {
    return std::nullopt;
  }
  return DataVersion{record.version_major, record.version_minor};
}

bool IsNewerRelease(const std::optional<DataVersion>& version, int input_major) {
  // With `input_major` 4, a major of 5 is newer; 4, 6 and a missing version are not.
  return version && version->major > input_major && version->major <= kNewestRelease;
}

}  // namespace convert
