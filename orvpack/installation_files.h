// The data files of a complete installation besides the conferences. The
// packer looks for them first and writes nothing when one is missing (a
// fresh copy of the main directory may hold SYSDAT1.DAT alone).
#pragma once

#include <optional>
#include <string>

namespace installation {
class Installation;
}

// "no message conferences: MWORK\MCONF.DAT is missing" for the first missing
// file, or nothing when all are there. Reads SYSDAT1.DAT (for whether the
// alias index belongs to the installation).
std::optional<std::string> MissingDataFile(const installation::Installation& installation);
