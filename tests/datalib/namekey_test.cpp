// Known answers of the name key: the standard CRC-32 of the trimmed,
// upper-cased name, so that keys written by the BBS and by us agree.
#include "data/namekey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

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
  for (const KeyCase& c : cases) EXPECT_EQ(NameKey(c.name), c.key) << '"' << c.name << '"';
}

}  // namespace
