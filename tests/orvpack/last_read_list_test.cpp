// The run's list of last-read changes: a batch's changes appended once,
// whatever an earlier append of the same batch left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installation/installation.h"
#include "last_read_list.h"
#include "support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

class LastReadList : public orvtest::TempDirTest {};

TEST_F(LastReadList, ABatchIsListedOnceWhateverItsEarlierAppendLeft) {
  fs::create_directory(dir_ / "MWORK");
  const installation::Installation bbs = installation::Installation::At(dir_.string());
  const LastReadChange first{3, true, {1, 2, 5, 9}};
  const LastReadChange second{4, false, {}};
  const LastReadChange third{7, true, {2}};
  // An append of the same batch cut short inside its second line; a change
  // of an earlier batch before it.
  std::ofstream(dir_ / "MWORK" / "ORVPACK.LRD", std::ios::binary)
      << "conference 1 reset end\nconference 3 keep 4 1 2 5 9 end\nconference 4 re";

  ASSERT_TRUE(RecordLastReadChanges(bbs, {first, second, third}));
  ASSERT_TRUE(RecordLastReadChanges(bbs, {first, second, third}));  // finished again
  const std::vector<LastReadChange> expected = {{1, false, {}}, first, second, third};
  EXPECT_EQ(ReadLastReadChanges(bbs), expected);
}

}  // namespace
