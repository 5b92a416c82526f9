// The 32-bit name key of USERS.IDX, ALIAS.IDX and the message index
// (namecrc, fromcrc, tocrc). Equal names give equal keys; names are compared
// as the BBS compares them, so letter case and surrounding spaces do not
// matter.
//
// Derivation: the standard CRC-32 (polynomial 0xEDB88320, reflected, initial
// value and final xor 0xFFFFFFFF, as in PKZIP) of the name with leading and
// trailing spaces removed and ASCII letters in upper case.
#pragma once

#include <cstdint>
#include <string_view>

std::uint32_t NameKey(std::string_view name);
