// A plain, bit-at-a-time LZSS encoder written step by step after the stored
// format's description, kept as the oracle for the fast encoder: both must
// produce the same bytes for every input.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::uint8_t> reference_lzss_encode(const std::vector<std::uint8_t>& input);
