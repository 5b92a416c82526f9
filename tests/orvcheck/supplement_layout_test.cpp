// Telling USERS.SUP's layout from its size, and laying a record out anew.
#include "supplement_layout.h"

#include <gtest/gtest.h>

namespace {

// Feeds file sizes, layouts and one sample record to three layout functions and compares what they
// return, with no file on disk. A record is ten bytes for each conference followed by two for each
// file area, so the file size divided by the number of users shows which counts fit. The tests
// share no state and can run in any order.
TEST(SupplementLayout, TheSizeTellsTheLayoutOrNothing) {
  // Four conferences at 10 bytes and three areas at 2 give 4 * 10 + 3 * 2 = 46.
  const SupplementLayout current{4, 3};  // 46 bytes a user
  const struct {
    const char* what;
    std::int64_t size;
    std::int64_t users;
    SupplementShape shape;
    SupplementLayout found;
  } cases[] = {
      {"sound", 6 * 46, 6, SupplementShape::kSound, {4, 3}},
      {"one conference fewer", 6 * 36, 6, SupplementShape::kOtherLayout, {3, 3}},
      {"two conferences more", 6 * 66, 6, SupplementShape::kOtherLayout, {6, 3}},
      {"one area fewer", 6 * 44, 6, SupplementShape::kOtherLayout, {4, 2}},
      // 56 bytes: 5 conferences or 8 areas; one conference is nearer.
      {"ten bytes more a user", 6 * 56, 6, SupplementShape::kOtherLayout, {5, 3}},
      {"last record cut short", 6 * 46 - 7, 6, SupplementShape::kShortLast, {4, 3}},
      {"last record missing", 5 * 46, 6, SupplementShape::kShortLast, {4, 3}},
      {"empty", 0, 6, SupplementShape::kShortLast, {4, 3}},
      {"a partial record beyond the last", 6 * 46 + 5, 6, SupplementShape::kSurplus, {4, 3}},
      {"two whole records beyond the last", 8 * 46, 6, SupplementShape::kSurplus, {4, 3}},
      {"a record and a part beyond the last", 7 * 46 + 5, 6, SupplementShape::kUnexplained,
       {4, 3}},
      {"cut short across records", 6 * 46 - 50, 6, SupplementShape::kUnexplained, {4, 3}},
      {"no users, some bytes", 12, 0, SupplementShape::kSurplus, {4, 3}},
      {"one user, a conference more", 56, 1, SupplementShape::kOtherLayout, {5, 3}},
  };
  // Where a file ends decides between short and unexplained: 269 of 276 bytes ends inside the
  // sixth record, but 226 bytes ends inside the fifth, so more than the last record would be
  // affected. With 0 users there is no size per user to work out, and the 12 bytes count as
  // surplus.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SupplementFinding found = FindSupplementLayout(c.size, c.users, current);
    EXPECT_EQ(found.shape, c.shape);
    EXPECT_EQ(found.found, c.found);
  }
  // 56 bytes a user is 5 * 10 + 3 * 2 as well as 4 * 10 + 8 * 2. The first changes one count by 1,
  // the second by 5; the farther one must still be reported beside it.
  const SupplementFinding both = FindSupplementLayout(6 * 56, 6, current);
  ASSERT_TRUE(both.also_fits.has_value());
  EXPECT_EQ(*both.also_fits, (SupplementLayout{4, 8}));
}

TEST(SupplementLayout, AnEntryCutShortAtTheEndIsNamed) {
  const SupplementLayout layout{4, 3};  // 46 bytes a user, the areas' words at 40
  const struct {
    std::int64_t size;
    std::int64_t bytes;
    const char* what;
  } cases[] = {
      {0, 0, ""},
      {2 * 46, 0, ""},
      {2 * 46 + 30, 0, ""},
      {2 * 46 + 40, 0, ""},
      {2 * 46 + 44, 0, ""},
      {2 * 46 + 7, 7, "the 7 bytes of user 3's entry of conference 1, cut short,"},
      {2 * 46 + 39, 9, "the 9 bytes of user 3's entry of conference 4, cut short,"},
      {2 * 46 + 41, 1, "the byte of user 3's word of file area 1, cut short,"},
      {2 * 46 + 45, 1, "the byte of user 3's word of file area 3, cut short,"},
  };
  // 131 bytes are two whole records and 39 bytes: 30 fill three conference entries and the 9 left
  // belong to the fourth. An end on an entry's boundary, such as 30 or 44 bytes into the record,
  // names nothing although the record is incomplete.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const PartialEntry partial = FindPartialEntry(c.size, layout);
    EXPECT_EQ(partial.bytes, c.bytes);
    EXPECT_EQ(partial.what, c.what);
  }
}

TEST(SupplementLayout, ARecordKeepsItsEntriesAtTheirPlace) {
  // Two conferences ("AAAAAAAAAA", "BBBBBBBBBB") and two areas ("xx", "yy").
  const std::string record = std::string(10, 'A') + std::string(10, 'B') + "xxyy";
  std::string removed;
  // The third conference gets ten zero bytes ahead of the areas, so the area words move from
  // offset 20 to 30 instead of being read as conference data.
  EXPECT_EQ(Relayout(record, {2, 2}, {3, 2}, removed),
            std::string(10, 'A') + std::string(10, 'B') + std::string(10, '\0') + "xxyy");
  EXPECT_EQ(removed, "");
  EXPECT_EQ(Relayout(record, {2, 2}, {1, 2}, removed), std::string(10, 'A') + "xxyy");
  EXPECT_EQ(removed, std::string(10, 'B'));
  // Emptied so that the B entry taken out above cannot stand before the "yy" expected below.
  removed.clear();
  EXPECT_EQ(Relayout(record, {2, 2}, {2, 1}, removed),
            std::string(10, 'A') + std::string(10, 'B') + "xx");
  EXPECT_EQ(removed, "yy");
}

}  // namespace
