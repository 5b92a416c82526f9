/*
 * Turns names into CRC-32 keys and pairs such keys with user numbers in a sorted index. The lookup
 * table is computed at compile time, and NameKey takes one step through it for each byte of the
 * trimmed name.
 */
#include "messages/namekey.h"

#include <algorithm>
#include <array>

namespace msgbase {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto kCrcTable = MakeCrcTable();

}  // namespace

std::uint32_t NameKey(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : name) {
    auto byte = static_cast<unsigned char>(ch);
    // Only a to z are folded, whatever the locale; other bytes enter the CRC unchanged.
    if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 'a' + 'A');
    crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

std::optional<std::vector<userindex>> NameIndex(const std::vector<std::uint32_t>& keys) {
  if (keys.size() > kMaxIndexedUsers) return std::nullopt;
  std::vector<userindex> index;
  index.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // User numbers count from 1, so keys[0] belongs to user 1 and the largest allowed count ends
    // at 65535.
    index.push_back({keys[i], static_cast<std::uint16_t>(i + 1)});
  }
  // The stable sort keeps users of equal key in record order.
  std::stable_sort(index.begin(), index.end(),
                   [](const userindex& a, const userindex& b) { return a.namecrc < b.namecrc; });
  return index;
}

}  // namespace msgbase
