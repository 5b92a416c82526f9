// The 32-bit name key of USERS.IDX, ALIAS.IDX and the message index
// (namecrc, fromcrc, tocrc). Equal names give equal keys; names are compared
// as the BBS compares them, so letter case and surrounding spaces do not
// matter.
//
// Derivation: the standard CRC-32 (polynomial 0xEDB88320, reflected, initial
// value and final xor 0xFFFFFFFF, as in PKZIP) of the name with leading and
// trailing spaces removed and ASCII letters in upper case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace msgbase {

std::uint32_t NameKey(std::string_view name);

// The most users an index can number: its user numbers are 16-bit words.
inline constexpr std::size_t kMaxIndexedUsers = 65535;

// USERS.IDX or ALIAS.IDX of the users whose name (or alias) keys are `keys`,
// in USERS.DAT order: one entry per user, sorted by key, users of equal key
// by record number. Nothing when there are more than kMaxIndexedUsers users:
// a later user's number would wrap round onto an earlier user.
std::optional<std::vector<userindex>> NameIndex(const std::vector<std::uint32_t>& keys);

}  // namespace msgbase
