// Rules of the message base shared by every program that writes it: the
// names of a conference's files, and when a text is stored LZSS-coded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgbase {

// A text record's data may be at most this long (the packer's copy buffer
// holds the method word and the data), and a text must decode within the
// BBS's 40000-byte text buffer.
inline constexpr std::int64_t kMaxTextLength = 39998;
inline constexpr std::size_t kMaxDecodedBytes = 40000;

// "Mnnnn.EXT", the name in MWORK of conference `conference`'s file with
// extension `extension` ("PTR", "IDX", "TXT", "PBR", ...): the number with
// at least four digits ("M0003.PTR", "M12345.PTR").
std::string ConferenceFileName(std::int64_t conference, std::string_view extension);

// True when a text is to be stored LZSS-coded (method 1) rather than plain
// (method 0): only when the coded form is shorter than the plain text;
// equal lengths stay plain. The lengths compare as the full numbers, so a
// length past 32767 (which a signed 16-bit comparison would misorder) is
// still ordered right.
constexpr bool ShouldStoreLzss(std::uint32_t coded_bytes, std::uint32_t plain_bytes) {
  return coded_bytes < plain_bytes;
}

}  // namespace msgbase
