// The window object: open and close states, destruction, reopening, and the
// start-up operation that gives the screen back at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "scripted_input.h"
#include "ui/ui.h"

namespace {

using ui_test::FillPattern;
using ui_test::Snapshot;
using ui_test::TakeSnapshot;
using ui_test::UseScript;

// Keeps a snapshot of the patterned screen from before a window is opened. Since neighbouring
// cells differ in the pattern, a restore that is shifted by a cell shows up in the comparison.
class WindowObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseScript(false);
    FillPattern();
    before_ = TakeSnapshot();
  }
  Snapshot before_{};
};

// Open on a window that is already open must return without saving again. A second save would
// replace the buffer with a picture of the window itself, and Close could not bring back the
// pattern.
TEST_F(WindowObjectTest, SecondOpenLeavesTheFirstWindowAlone) {
  UIWindowObject window;
  window.Open(5, 10, 10, 30, 0x30, 129);
  const unsigned char* buffer = window.buffer;
  const auto drawn = TakeSnapshot();
  window.Open(1, 1, 20, 70, 0x4F, 0);
  EXPECT_EQ(window.buffer, buffer);
  EXPECT_EQ(window.row1, 5);
  EXPECT_TRUE(TakeSnapshot() == drawn);
  window.Close();
  EXPECT_TRUE(TakeSnapshot() == before_);
}

TEST_F(WindowObjectTest, SecondCloseDoesNothing) {
  UIWindowObject window;
  window.Open(5, 10, 10, 30, 0x30, 1);
  window.Close();
  EXPECT_EQ(window.oflg, 0);
  // This mark goes inside the closed window's rectangle, where the pattern has 'v'. A second
  // restore would put the 'v' back.
  UIFillOne(7, 12, '#', 0x4F);
  window.Close();
  EXPECT_EQ(UIScreenCell(7, 12).ch, '#');
}

TEST_F(WindowObjectTest, DestructionClosesAnOpenWindow) {
  {
    // The inner block ends the window's life before the comparison, so the destructor has to do
    // the closing.
    UIWindowObject window;
    window.Open(3, 3, 20, 60, 0x1F, 129);
    window.Printf("%s", "inside");
  }
  EXPECT_TRUE(TakeSnapshot() == before_);
}

TEST_F(WindowObjectTest, ReopeningSavesWhatIsOnTheScreenThen) {
  UIWindowObject window;
  window.Open(2, 2, 6, 20, 0x30, 0);
  window.Close();
  // Changes cells that the second window will cover, so a buffer kept from the first opening would
  // give the wrong screen back.
  UIFill(10, 10, 12, 40, 'z', 0x2A);
  const auto changed = TakeSnapshot();
  window.Open(9, 9, 14, 45, 0x30, 129);
  window.Printf("%s", "second opening");
  window.Close();
  EXPECT_TRUE(TakeSnapshot() == changed);
}

// Without a frame the row has 30 - 10 + 1 = 21 cells, so 'u', the 21st letter, lands in column 30
// and the cursor wraps. The framed window's thumb can move 7 rows down from row 7, and 50 * 7 /
// 100 is cut to 3, giving row 10.
TEST_F(WindowObjectTest, MembersFollowTheWindowAlgorithms) {
  UIWindowObject window;
  window.Open(5, 10, 10, 30, 0x30, 2);
  window.Printf("%s", "abcdefghijklmnopqrstu");
  EXPECT_EQ(UIScreenCell(5, 30).ch, 'u');
  EXPECT_EQ(window.crow, 2);
  EXPECT_EQ(window.ccol, 1);
  window.Close();
  window.Open(5, 10, 16, 49, 0x30, 1);
  window.VerticalBar(50, 100);
  EXPECT_EQ(UIScreenCell(5 + 2 + 3, 49).ch, 0xB0);
  window.Printf("\nab");
  EXPECT_EQ(UICursorRow(), 7);
  EXPECT_EQ(UICursorColumn(), 13);
  window.Close();
  EXPECT_TRUE(TakeSnapshot() == before_);
}

// UISIV2 in a child process: an exit handler registered before it runs after
// the library's and checks that screen, cursor position and visibility are
// back as the program found them.
Snapshot found_screen;

// Ends the child with _exit, which replaces the status given to std::exit: 0 if everything is
// back, 3 if not.
void CheckScreenAtExit() {
  const bool screen_back = TakeSnapshot() == found_screen;
  const bool cursor_back = UICursorRow() == 4 && UICursorColumn() == 9 && UIIsCursorOn() == 1;
  _exit(screen_back && cursor_back ? 0 : 3);
}

// The child asks for status 5 but 0 is expected, which proves that the check ran. Status 4 means
// the start-up itself left the wrong screen or cursor. std::exit does not destroy local objects,
// so the window is still open when the exit handlers run.
TEST(StartUpTest, ExitGivesBackTheScreenAndTheCursor) {
  EXPECT_EXIT(
      {
        UseScript(false);
        FillPattern();
        UICursorMove(4, 9);
        found_screen = TakeSnapshot();
        std::atexit(CheckScreenAtExit);
        UISIV2();
        if (UIScreenCell(3, 3).ch != ' ' || UIIsCursorOn() != 0) _exit(4);
        UIWindowObject window;
        window.Open(2, 2, 20, 70, UIMenuNormal, 129);
        window.Printf("left open at exit");
        std::exit(5);
      },
      ::testing::ExitedWithCode(0), "");
}

// The window is opened through the plain function and never closed, so the exit handler has to
// undo its drawing as well.
TEST(StartUpTest, UISIV1GivesBackTheScreenAtExitToo) {
  EXPECT_EXIT(
      {
        UseScript(false);
        FillPattern();
        UICursorMove(4, 9);
        found_screen = TakeSnapshot();
        std::atexit(CheckScreenAtExit);
        UISIV1();
        if (UIMenuNormal != 0x30 || UIMenuHotkey != 0x34 || UIMenuHighlight != 0x47) _exit(4);
        UIWinOpen(5, 5, 9, 30, UIMenuNormal, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
