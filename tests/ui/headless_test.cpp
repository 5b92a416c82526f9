// The headless back end: keys from a descriptor, the end-of-input rule, and
// never waiting for input that cannot come.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "ui/backend.h"
#include "ui/ui.h"

namespace {

// Keys from a pipe holding the bytes; the write end is closed unless kept.
class HeadlessTest : public ::testing::Test {
 protected:
  void Use(const std::string& bytes, bool keep_writer = false) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    reader_ = fds[0];
    if (keep_writer) {
      writer_ = fds[1];
    } else {
      close(fds[1]);
    }
    ui::UseBackends(ui::MakeNullPresenter(), ui::MakeHeadlessInput(reader_));
  }
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    if (reader_ >= 0) close(reader_);
  }
  int reader_ = -1;
  int writer_ = -1;
};

TEST_F(HeadlessTest, KeysInOrderThenEscAtTheEnd) {
  Use("a\r\x1b[21~\x1b[Z\x1b\x1bOP");
  EXPECT_EQ(UIMouseReset(), 0);
  const int expected[] = {'a', kKeyEnter, kKeyF10, kKeyShiftTab, kKeyEsc, kKeyF1, kKeyEsc};
  for (const int key : expected) {
    EXPECT_EQ(UIKeyPressed(), 1);
    EXPECT_EQ(UIGetKey(), key);
  }
  EXPECT_EQ(UIKeyPressed(), 1);  // nothing ever waits at the end
}

TEST_F(HeadlessTest, ALoneEscAtTheEndIsEsc) {
  Use("x\x1b");
  EXPECT_EQ(UIGetKey(), 'x');
  EXPECT_EQ(UIGetKey(), kKeyEsc);
  EXPECT_EQ(UIGetKey(), kKeyEsc);  // the end of the input
}

TEST_F(HeadlessTest, ReadingPastTheEndEndsTheProgram) {
  Use("");
  EXPECT_EQ(UIGetKey(), kKeyEsc);
  EXPECT_EXIT(UIGetKey(), ::testing::ExitedWithCode(1), "end of input");
}

TEST_F(HeadlessTest, KeyPressedDoesNotWaitForAnOpenPipe) {
  Use("", true);
  EXPECT_EQ(UIKeyPressed(), 0);
  ASSERT_EQ(write(writer_, "\x1b[C", 3), 3);
  EXPECT_EQ(UIKeyPressed(), 1);
  EXPECT_EQ(UIGetKey(), kKeyRight);
  EXPECT_EQ(UIKeyPressed(), 0);
}

TEST_F(HeadlessTest, IsColourAndHeadless) {
  Use("");
  EXPECT_TRUE(UIHeadless());
  EXPECT_EQ(UIIsColor(), 1);
}

}  // namespace
