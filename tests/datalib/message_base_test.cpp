// The message base's shared rules: conference file names and when a text is
// stored LZSS-coded.
#include "messages/message_base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ConferenceFileName, FourDigitsAtLeast) {
  EXPECT_EQ(msgbase::ConferenceFileName(3, "PTR"), "M0003.PTR");
  EXPECT_EQ(msgbase::ConferenceFileName(1, "$AT"), "M0001.$AT");
  EXPECT_EQ(msgbase::ConferenceFileName(9999, "TBT"), "M9999.TBT");
  EXPECT_EQ(msgbase::ConferenceFileName(12345, "IDX"), "M12345.IDX");
}

TEST(ShouldStoreLzss, OnlyAShorterCodedFormIsStored) {
  struct Case {
    std::uint32_t coded_bytes;
    std::uint32_t plain_bytes;
    bool lzss;
  };
  const Case cases[] = {
      {99, 100, true},
      {100, 100, false},  // equal lengths stay plain
      {113, 100, false},
      {0, 0, false},
      {1000, 40000, true},    // a 16-bit signed comparison would keep this plain
      {40000, 1000, false},   // and store this one coded
      {32767, 32768, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(msgbase::ShouldStoreLzss(c.coded_bytes, c.plain_bytes), c.lzss)
        << c.coded_bytes << " vs " << c.plain_bytes;
  }
}

}  // namespace
