// The data files that a pack reads besides the conferences. Each of them
// belongs to a complete installation, and the data library would create a
// missing one empty; the packer looks first and writes nothing when one is
// missing (a fresh copy of the main directory may hold SYSDAT1.DAT alone).
#pragma once

#include <optional>
#include <string>

// "no message conferences: MWORK\MCONF.DAT is missing" for the first missing
// file, or nothing when all are there. Reads SYSDAT1.DAT (for whether the
// alias index belongs to the installation).
std::optional<std::string> MissingDataFile();
