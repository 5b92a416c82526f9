// The fixed prefix codes of the DCL implode format (internal to orv_dcl).
//
// Three codes: ASCII-mode literals (256 symbols, 4..13 bits), length symbols
// (16 symbols, 2..7 bits) and distance symbols (64 symbols, 2..8 bits). Each
// is canonical: symbols sorted by code length, then by value, get counting
// values 0, 1, ... (shifted left where the length grows), and the code sent
// is the bitwise complement of that value, leftmost bit first. Because the
// stream is filled from the least significant bit of each byte up, a code
// read as a number from the bit reservoir appears bit-reversed; the tables
// below therefore hold the reversed codes, ready to be OR-ed into the writer
// or used as an index by the reader.
#pragma once

#include <array>
#include <cstdint>

namespace dcl_detail {

inline constexpr unsigned kMaxMatch = 518;
inline constexpr unsigned kEndLength = 519;      // length symbol 15 + 255: end of stream
inline constexpr unsigned kMaxDictBytes = 4096;
inline constexpr unsigned kShortMatchReach = 256;  // farthest distance of a 2-byte match

// Bits of each byte value's ASCII-mode literal code.
inline constexpr std::array<std::uint8_t, 256> kLiteralBits = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 10
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 20
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 30
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 40
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 50
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 60
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // A0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // B0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // C0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // D0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // E0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // F0
};

// Length symbols: code bits, base length, extra (plain) bits.
inline constexpr std::array<std::uint8_t, 16> kLengthCodeBits = {2, 3, 3, 3, 4, 4, 4, 5,
                                                                 5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr std::array<std::uint16_t, 16> kLengthBase = {3,  2,  4,  5,  6,  7,   8,   9,
                                                              10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr std::array<std::uint8_t, 16> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                  1, 2, 3, 4, 5, 6, 7, 8};

// Distance symbols (high part of distance - 1): code bits.
inline constexpr std::array<std::uint8_t, 64> kDistanceCodeBits = [] {
  std::array<std::uint8_t, 64> bits{};
  for (unsigned s = 0; s < 64; ++s)
    bits[s] = s == 0 ? 2 : s <= 2 ? 4 : s <= 6 ? 5 : s <= 21 ? 6 : s <= 47 ? 7 : 8;
  return bits;
}();

constexpr unsigned reverse_bits(unsigned value, unsigned count) {
  unsigned out = 0;
  for (unsigned i = 0; i < count; ++i) out |= ((value >> i) & 1u) << (count - 1 - i);
  return out;
}

// Codes in stream order as read LSB-first (bit-reversed complements of the
// canonical values).
template <std::size_t N>
constexpr std::array<std::uint16_t, N> stream_codes(const std::array<std::uint8_t, N>& bits) {
  std::array<std::uint16_t, N> codes{};
  unsigned value = 0;
  unsigned previous_bits = 0;
  bool first = true;
  for (unsigned length = 1; length <= 16; ++length) {
    for (std::size_t symbol = 0; symbol < N; ++symbol) {
      if (bits[symbol] != length) continue;
      if (first) {
        value = 0;
        first = false;
      } else {
        value = (value + 1) << (length - previous_bits);
      }
      previous_bits = length;
      const unsigned sent = value ^ ((1u << length) - 1);
      codes[symbol] = static_cast<std::uint16_t>(reverse_bits(sent, length));
    }
  }
  return codes;
}

// Sum of 2^-bits over all symbols, scaled by 2^16: exactly 1 for a complete code.
template <std::size_t N>
constexpr unsigned kraft_sum(const std::array<std::uint8_t, N>& bits) {
  unsigned sum = 0;
  for (const auto b : bits) sum += 1u << (16 - b);
  return sum;
}
static_assert(kraft_sum(kLiteralBits) == 1u << 16);
static_assert(kraft_sum(kLengthCodeBits) == 1u << 16);
static_assert(kraft_sum(kDistanceCodeBits) == 1u << 16);

inline constexpr auto kLiteralCodes = stream_codes(kLiteralBits);
inline constexpr auto kLengthCodes = stream_codes(kLengthCodeBits);
inline constexpr auto kDistanceCodes = stream_codes(kDistanceCodeBits);

// Decoding table: indexed by the next `kIndexBits` stream bits, gives the
// symbol (high bits) and its code length (low 4 bits). Complete codes fill
// every entry.
template <unsigned kIndexBits, std::size_t N>
constexpr std::array<std::uint16_t, 1u << kIndexBits> decode_table(
    const std::array<std::uint8_t, N>& bits, const std::array<std::uint16_t, N>& codes) {
  std::array<std::uint16_t, 1u << kIndexBits> table{};
  for (std::size_t symbol = 0; symbol < N; ++symbol)
    for (unsigned high = 0; high < (1u << (kIndexBits - bits[symbol])); ++high)
      table[codes[symbol] | (high << bits[symbol])] =
          static_cast<std::uint16_t>((symbol << 4) | bits[symbol]);
  return table;
}

}  // namespace dcl_detail
