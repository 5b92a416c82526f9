// Known answers of the name key: the standard CRC-32 of the trimmed,
// upper-cased name, so that keys written by the BBS and by us agree.
#include "messages/namekey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct KeyCase {
  std::string_view name;
  std::uint32_t key;
};

TEST(NameKey, KnownAnswers) {
  using namespace std::string_view_literals;
  const KeyCase cases[] = {
      {"123456789", 0xCBF43926u},           // the CRC-32 check value
      {"", 0x00000000u},
      {"   ", 0x00000000u},                 // only spaces: the empty name
      {"ALICE SMITH", 0xF32D6D11u},
      {"alice smith", 0xF32D6D11u},         // ASCII letters upper-cased
      {"  Alice Smith  ", 0xF32D6D11u},     // leading and trailing spaces go
      {"ALICE  SMITH", 0xEFCB8715u},        // inner spaces stay
      {"Bob", 0x636CF3CAu},
      {"\tBOB", 0xC061BA4Eu},               // only spaces are trimmed
      {"J\x84RGEN"sv, 0x53DC1540u},         // CP437 letters keep their byte
      {"j\x84rgen"sv, 0x53DC1540u},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(msgbase::NameKey(c.name), c.key) << '"' << c.name << '"';
}

// Sorted by key, equal keys by record number; user numbers from 1.
TEST(NameIndex, SortsByKeyThenByUserNumber) {
  const auto index = msgbase::NameIndex({30, 10, 30, 20});
  ASSERT_TRUE(index.has_value());
  const std::pair<std::uint32_t, std::uint16_t> expected[] = {{10, 2}, {20, 4}, {30, 1}, {30, 3}};
  ASSERT_EQ(index->size(), std::size(expected));
  for (std::size_t i = 0; i < index->size(); ++i) {
    // Copied out of the packed entry before comparing.
    const std::uint32_t key = (*index)[i].namecrc;
    const std::uint16_t user = (*index)[i].usernum;
    EXPECT_EQ(key, expected[i].first) << i;
    EXPECT_EQ(user, expected[i].second) << i;
  }
}

// A user number is a 16-bit word: 65535 users fit, one more would wrap round
// onto user 0 and is refused.
TEST(NameIndex, RefusesMoreUsersThanItsNumbersHold) {
  std::vector<std::uint32_t> keys(msgbase::kMaxIndexedUsers);
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::uint32_t>(i);
  const auto full = msgbase::NameIndex(keys);
  ASSERT_TRUE(full.has_value());
  const std::uint16_t last_user = full->back().usernum;
  EXPECT_EQ(last_user, 65535);
  keys.push_back(0xFFFFFFFFu);
  EXPECT_FALSE(msgbase::NameIndex(keys).has_value());
}

}  // namespace
