// The data version words of SYSDAT1.DAT (bytes 167 and 169), which tell what
// release the installation's data files are in.
#pragma once

#include <optional>
#include <string>

namespace convert {

struct DataVersion {
  int major = 0;
  int minor = 0;
};

// The version stored in SYSDAT1.DAT in the main directory, or nothing when
// the file is missing or shorter than its record.
std::optional<DataVersion> ReadDataVersion(const std::string& main_dir);

// True when SYSDAT1.DAT names a release newer than `input_major`.x that this
// suite knows (up to 5): such files are not in the converter's input layout.
bool IsNewerRelease(const std::optional<DataVersion>& version, int input_major);

}  // namespace convert
