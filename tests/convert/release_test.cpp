// Telling the releases apart by content, where record sizes alone do not.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fixture.h"
#include "installation/release.h"
#include "records/records.h"
#include "records/text.h"

namespace {

using installation::HeaderLayout;
using namespace convert_test;


// `count` headers of `size` bytes as a release writes them: a date first,
// the message number and origin where the layout keeps them.
std::string Headers(std::size_t size, int count) {
  std::string file;
  // Only a size of kOMessPtrSize takes the offset from omessptr; the other sizes take it from
  // messptr.
  const std::size_t number_at = size == kOMessPtrSize ? offsetof(omessptr, number)
                                                       : offsetof(messptr, number);
  for (int k = 1; k <= count; ++k) {
    std::string record(size, '\0');
    std::memcpy(record.data(), "01/02/93", 8);
    // Number and origin are copied as one block of 8 bytes, so the origin must directly follow the
    // number in the layout. The first header gets 1 and 0, the second 2 and 1.
    const std::int32_t numbers[2] = {k, k - 1};
    std::memcpy(record.data() + number_at, numbers, sizeof numbers);
    file += record;
  }
  return file;
}

// Uses the same numbers as Headers, so an index with the same count agrees with the headers record
// by record.
std::string Index(int count) {
  std::string file;
  for (int k = 1; k <= count; ++k) {
    messidx entry{};
    entry.number = k;
    entry.origin = k - 1;
    file += Bytes(entry);
  }
  return file;
}

// Each test gets a directory named after it, with an empty MWORK that the functions under test are
// pointed at.
class ReleaseTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    mwork_ = dir_ + "/MWORK";
    std::filesystem::create_directories(mwork_);
  }
  std::string dir_, mwork_;
};

TEST_F(ReleaseTest, HeaderLayoutByContentWhereTheSizeDividesBoth) {
  struct Case {
    const char* name;
    std::string ptr;
    bool with_index;
    int index_records;
    HeaderLayout layout;
  };
  // The first three sizes, 280, 316 and 717 bytes, divide by just one of 140, 158 and 239, so
  // there the size alone could decide. An index of 5 records beside 239 headers must not mislead
  // the search. 100 bytes are less than one header of the smallest size, which is unknown rather
  // than empty.
  const Case cases[] = {
      {"2.1 with index", Headers(140, 2), true, 2, HeaderLayout::k140},
      {"3.x with index", Headers(158, 2), true, 2, HeaderLayout::k158},
      {"5.0 without index", Headers(239, 3), false, 0, HeaderLayout::k239},
      // 11060 bytes: 79 headers of 140 or 70 of 158.
      {"70 converted 3.0 headers, no index", Headers(158, 70), false, 0, HeaderLayout::k158},
      {"79 headers of 2.1, no index", Headers(140, 79), false, 0, HeaderLayout::k140},
      // 37762 bytes: 239 headers of 158 or 158 of 239.
      {"158 headers of 5.0, no index", Headers(239, 158), false, 0, HeaderLayout::k239},
      {"239 headers of 4.x, no index", Headers(158, 239), false, 0, HeaderLayout::k158},
      {"239 headers of 4.x, index out of step", Headers(158, 239), true, 5, HeaderLayout::k158},
      {"empty", "", false, 0, HeaderLayout::kEmpty},
      {"no whole headers", std::string(100, 'x'), false, 0, HeaderLayout::kUnknown},
  };
  for (const Case& c : cases) {
    // All cases share conference 1, so an index from the case before would otherwise still be
    // there for one meant to have none.
    std::filesystem::remove(mwork_ + "/M0001.IDX");
    WriteFile(mwork_ + "/M0001.PTR", c.ptr);
    if (c.with_index) WriteFile(mwork_ + "/M0001.IDX", Index(c.index_records));
    EXPECT_EQ(installation::FindHeaderLayout(mwork_, 1), c.layout) << c.name;
  }
  // No header file was written for conference 2, which must differ from an empty one.
  EXPECT_EQ(installation::FindHeaderLayout(mwork_, 2), HeaderLayout::kMissing);
}

TEST_F(ReleaseTest, ConferenceRecordLayoutByContent) {
  const auto records = [](std::size_t size, int count) {
    std::string file;
    // The description sits at a different offset in each layout. Read with the wrong size, the
    // texts drift: taking 98-byte records as 100 puts record 10 at byte 1000 instead of 980.
    const std::size_t desc = size == kOMessConfSize ? offsetof(omessconf, desc)
                             : size == kMessConf30Size ? offsetof(messconf30, desc)
                                                       : offsetof(messconf, desc);
    for (int k = 0; k < count; ++k) {
      std::string record(size, '\0');
      record[0] = 10;  // sec
      std::memcpy(record.data() + desc, "General talk", 12);
      std::memcpy(record.data() + desc + 41, "OrvNet", 6);
      file += record;
    }
    return file;
  };
  // The last case is the plain one: 294 bytes are 3 of 98 and divide by neither 100 nor 256.
  struct Case {
    std::size_t size;
    int count;
  };
  // 4900 bytes: 50 of 98 or 49 of 100; 6400 bytes: 64 of 100 or 25 of 256.
  for (const Case& c : {Case{98, 50}, Case{100, 49}, Case{100, 64}, Case{256, 25}, Case{98, 3}}) {
    WriteFile(mwork_ + "/MCONF.DAT", records(c.size, c.count));
    EXPECT_EQ(installation::ConferenceRecordSize(mwork_), c.size) << c.count << " of " << c.size;
  }
}

TEST_F(ReleaseTest, FileAreaLayoutByContent) {
  const auto areas = [](std::size_t size, int count) {
    std::string file;
    for (int k = 0; k < count; ++k) {
      std::string record(size, '\0');
      // Both sizes use the offsets of farea, so only the distance between records tells them
      // apart. The zero-filled record ends each text.
      std::memcpy(record.data() + offsetof(farea, name), "Uploads", 7);
      std::memcpy(record.data() + offsetof(farea, listpath), "C:\\BBS\\FILES\\A.LST", 18);
      file += record;
    }
    return file;
  };
  // 2560 bytes: 5 of 512 or 2 of 1280.
  WriteFile(mwork_ + "/FAREA.DAT", areas(512, 5));
  // Taken as 1280-byte records, the second would start at byte 1280, which is 256 bytes into the
  // third real one.
  EXPECT_EQ(installation::FileAreaRecordSize(mwork_), 512u);
  WriteFile(mwork_ + "/FAREA.DAT", areas(1280, 2));
  // Taken as 512-byte records, the second would start at byte 512, where the name is all zeros.
  EXPECT_EQ(installation::FileAreaRecordSize(mwork_), 1280u);
}

}  // namespace
