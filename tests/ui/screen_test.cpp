// The cell operations, text output, frames and cursor of the screen layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scripted_input.h"
#include "ui/platform.h"
#include "ui/ui.h"

namespace {

using ui_test::FillPattern;
using ui_test::ScreenChars;
using ui_test::TakeSnapshot;
using ui_test::UseScript;

// Starts each test on a fresh blank screen with an empty script, no mouse and a null presenter.
// The tests call the global UI functions and read cells back through UIScreenCell, which counts
// rows and columns from 1, while a Snapshot counts them from 0.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { UseScript(false); }
};

// Corners are inclusive and come as row, column, row, column. The fill covers rows 2 to 4 and
// columns 3 to 6, the recolouring row 3, columns 4 and 5, so cell (3, 4) keeps its 'x' and takes
// 0x70. Cells (5, 3) and (2, 7) lie just outside the fill and keep their start state.
TEST_F(ScreenTest, FillColorAndOutTouchOnlyTheirPart) {
  UIFill(2, 3, 4, 6, 'x', 0x1E);
  UIColor(3, 4, 3, 5, 0x70);
  UIOut(4, 3, 4, 3, 'y');
  EXPECT_EQ(UIScreenCell(2, 3).ch, 'x');
  EXPECT_EQ(UIScreenCell(2, 3).attr, 0x1E);
  EXPECT_EQ(UIScreenCell(3, 4).attr, 0x70);
  EXPECT_EQ(UIScreenCell(3, 4).ch, 'x');
  EXPECT_EQ(UIScreenCell(4, 3).ch, 'y');
  EXPECT_EQ(UIScreenCell(4, 3).attr, 0x1E);
  EXPECT_EQ(UIScreenCell(5, 3).ch, ' ');
  EXPECT_EQ(UIScreenCell(2, 7).attr, 0x07);
}

// A cell takes two bytes, so the 2 by 2 rectangle needs 8. Restoring at (10, 10) puts the fourth
// pair into (11, 11).
TEST_F(ScreenTest, SaveBufferHoldsCharacterThenAttributeRowByRow) {
  UIFillOne(1, 1, 'a', 0x11);
  UIFillOne(1, 2, 'b', 0x22);
  UIFillOne(2, 1, 'c', 0x33);
  UIFillOne(2, 2, 'd', 0x44);
  unsigned char buffer[8] = {};
  UISave(1, 1, 2, 2, buffer);
  const unsigned char expected[8] = {'a', 0x11, 'b', 0x22, 'c', 0x33, 'd', 0x44};
  EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
  UIRestore(10, 10, 11, 11, buffer);
  EXPECT_EQ(UIScreenCell(11, 11).ch, 'd');
  EXPECT_EQ(UIScreenCell(11, 11).attr, 0x44);
}

TEST_F(ScreenTest, CellsBeyondTheScreenAreNotStored) {
  FillPattern();
  const auto before = TakeSnapshot();
  // Sized for the rectangle asked for, 26 * 82 * 2 = 4264 bytes, not for the 25 by 80 cells on the
  // screen. Save and restore must step through it alike, or the visible cells would come back
  // shifted.
  std::vector<unsigned char> buffer(26 * 82 * 2);
  UISave(1, 1, 26, 82, buffer.data());
  UIFill(1, 1, 26, 82, ' ', 0x07);
  UIRestore(1, 1, 26, 82, buffer.data());
  EXPECT_TRUE(TakeSnapshot() == before);
}

// An inclusive source rectangle and the top left cell of its destination.
struct MoveCase {
  const char* name;
  int row1, col1, row2, col2, drow, dcol;
};

class MoveTest : public ScreenTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, CopiesEveryCellIntactWhateverTheOverlap) {
  const MoveCase& m = GetParam();
  FillPattern();
  // The expected cells come from a copy taken first, since the move overwrites part of its own
  // source.
  const auto before = TakeSnapshot();
  UIMove(m.row1, m.col1, m.row2, m.col2, m.drow, m.dcol);
  for (int r = 0; r <= m.row2 - m.row1; ++r) {
    for (int c = 0; c <= m.col2 - m.col1; ++c) {
      const UICell want = before.cells[m.row1 - 1 + r][m.col1 - 1 + c];
      const UICell got = UIScreenCell(m.drow + r, m.dcol + c);
      ASSERT_EQ(got.ch, want.ch) << m.name << " at " << r << "," << c;
      ASSERT_EQ(got.attr, want.attr) << m.name << " at " << r << "," << c;
    }
  }
}

// Copying in place from the top row would spoil the "down" case, because row 2 would be
// overwritten before it is read; copying from the bottom would spoil "up" in the same way. The
// case name becomes part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Overlaps, MoveTest,
                         ::testing::Values(MoveCase{"up", 2, 1, 25, 80, 1, 1},
                                           MoveCase{"down", 1, 1, 24, 80, 2, 1},
                                           MoveCase{"left", 3, 2, 20, 80, 3, 1},
                                           MoveCase{"right", 3, 1, 20, 79, 3, 2},
                                           MoveCase{"diagonal", 5, 5, 15, 50, 6, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// After 'Z' is put in (25, 80) the cursor has no next cell, so the rows move up by one: 'Z' ends
// in row 24, and the old row 2, cells[1], becomes row 1.
TEST_F(ScreenTest, PutcInTheLastCellScrollsTheScreenKeepingAttributes) {
  FillPattern();
  const auto before = TakeSnapshot();
  UICursorMove(25, 80);
  EXPECT_EQ(UIPutc('Z'), 'Z');
  EXPECT_EQ(UICursorRow(), 25);
  EXPECT_EQ(UICursorColumn(), 1);
  EXPECT_EQ(UIScreenCell(24, 80).ch, 'Z');
  EXPECT_EQ(UIScreenCell(1, 1).ch, before.cells[1][0].ch);
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(UIScreenCell(25, col).ch, ' ');
    EXPECT_EQ(UIScreenCell(25, col).attr, before.cells[24][col - 1].attr);
  }
}

// Backspace stays put at (1, 1) but crosses from (5, 1) to the end of the row above. A line feed
// alone keeps the column.
TEST_F(ScreenTest, PutcBackspaceCarriageReturnAndLineFeed) {
  UICursorMove(1, 1);
  UIPutc('\b');
  EXPECT_EQ(UICursorRow(), 1);
  EXPECT_EQ(UICursorColumn(), 1);
  UICursorMove(5, 1);
  UIPutc('\b');
  EXPECT_EQ(UICursorRow(), 4);
  EXPECT_EQ(UICursorColumn(), 80);
  UICursorMove(7, 9);
  UIPutc('\n');
  EXPECT_EQ(UICursorRow(), 8);
  EXPECT_EQ(UICursorColumn(), 9);
  UIPutc('\r');
  EXPECT_EQ(UICursorColumn(), 1);
  UIPutc(7);  // control codes show as their glyphs
  EXPECT_EQ(UIScreenCell(8, 1).ch, 7);
}

// The result counts the line feed as one character: 2 + 1 + 3 = 6. The second line starts in
// column 1, not in column 5 where the text began.
TEST_F(ScreenTest, PrintfSendsLineFeedAsCarriageReturnAndLineFeed) {
  UICursorMove(3, 5);
  EXPECT_EQ(UIPrintf("ab\ncd%d", 7), 6);
  EXPECT_EQ(ScreenChars(3, 5, 6), "ab");
  EXPECT_EQ(ScreenChars(4, 1, 3), "cd7");
  EXPECT_EQ(UICursorRow(), 4);
  EXPECT_EQ(UICursorColumn(), 4);
}

// The result is the full formatted length, yet 1023 characters reach the screen: 12 rows of 80 and
// 63 more, which leaves the cursor at (13, 64).
TEST_F(ScreenTest, PrintfCutsTextBeyondItsBuffer) {
  const std::string long_text(3000, 'x');
  UICursorMove(1, 1);
  EXPECT_EQ(UIPrintf("%s", long_text.c_str()), 3000);
  EXPECT_EQ(UICursorRow(), 1 + 1023 / 80);
  EXPECT_EQ(UICursorColumn(), 1 + 1023 % 80);
}

// Both 5 / 2 and 4 / 2 give 2, so both texts start in column 40 - 2 = 38.
TEST_F(ScreenTest, CenterTruncatesHalfTheLength) {
  UICenter(3, 40, "12345");
  UICenter(4, 40, "1234");
  EXPECT_EQ(ScreenChars(3, 38, 42), "12345");
  EXPECT_EQ(UIScreenCell(3, 37).ch, ' ');
  EXPECT_EQ(ScreenChars(4, 38, 41), "1234");
}

// The third argument is the hot letter's index from 0: index 2 from column 20 is column 22. The
// other letters keep the attribute already in their cells.
TEST_F(ScreenTest, HotStringColoursTheHotLetterOnly) {
  UIFill(2, 1, 2, 80, ' ', 0x30);
  UIMenuHotkey = 0x34;
  UIHotString(2, 10, 0, "Exit");
  UIHotString(2, 20, 2, "Save");
  EXPECT_EQ(ScreenChars(2, 10, 13), "Exit");
  EXPECT_EQ(UIScreenCell(2, 10).attr, 0x34);
  EXPECT_EQ(UIScreenCell(2, 11).attr, 0x30);
  EXPECT_EQ(UIScreenCell(2, 22).attr, 0x34);
  EXPECT_EQ(UIScreenCell(2, 20).attr, 0x30);
}

TEST_F(ScreenTest, DrawBoxDoubleAndSingle) {
  UIDrawBox(2, 2, 5, 10, 0, 0x1F);
  UIDrawBox(10, 2, 13, 10, 1, 0x1F);
  EXPECT_EQ(UIScreenText(2, 2, 5, 10),
            "╔═══════╗\n║       ║\n║       ║\n╚═══════╝\n");
  EXPECT_EQ(UIScreenText(10, 2, 13, 10),
            "┌───────┐\n│       │\n│       │\n└───────┘\n");
  EXPECT_EQ(UIScreenCell(13, 10).attr, 0x1F);
  EXPECT_EQ(UIScreenCell(3, 3).attr, 0x07);
}

// The second UICursorOff must not save the hidden shape over the visible one, or UICursorOn would
// bring back a hidden cursor.
TEST_F(ScreenTest, CursorShapeIsSavedOnceAndRestored) {
  EXPECT_EQ(UIIsCursorOn(), 1);
  UICursorOff();
  EXPECT_EQ(UIIsCursorOn(), 0);
  UICursorOff();
  UICursorOn();
  EXPECT_EQ(UIIsCursorOn(), 1);
}

TEST_F(ScreenTest, WithoutAMouseTheMouseGlobalsStayZero) {
  EXPECT_EQ(UIMouseReset(), 0);
  EXPECT_EQ(UIMouseExist, 0);
  UIMouseOn();
  UIMouseRead();
  EXPECT_EQ(UIMouseRow, 0);
  EXPECT_EQ(UIMouseColumn, 0);
  EXPECT_EQ(UIMouseLeft, 0);
}

// One click queues two events, and each read here takes one: first the press, then the release at
// the same cell.
TEST(MouseTest, ReadReportsPositionAndButtonsInCells) {
  auto& script = UseScript(true);
  script.Click(7, 33);
  EXPECT_EQ(UIMouseReset(), -1);
  EXPECT_EQ(UIMouseExist, 1);
  UIMouseRead();
  EXPECT_EQ(UIMouseRow, 7);
  EXPECT_EQ(UIMouseColumn, 33);
  EXPECT_EQ(UIMouseLeft, 1);
  UIMouseRead();
  EXPECT_EQ(UIMouseLeft, 0);
  EXPECT_EQ(UIMouseRow, 7);
}

// Counting visible as 0, the calls after the reset give 0, 0, -1, -2, -1 and 0, so two hides need
// two shows.
TEST(MouseTest, ShowAndHideNestLikeTheDriversCounter) {
  auto& script = UseScript(true);
  script.Click(3, 4);
  const auto visible = [] { return ui::Screen().pointer().visible; };
  UIMouseReset();
  EXPECT_FALSE(visible());  // reset leaves the pointer hidden
  UIMouseOn();
  EXPECT_TRUE(visible());
  UIMouseOn();  // never above zero
  UIMouseOff();
  EXPECT_FALSE(visible());
  UIMouseOff();
  UIMouseOn();
  EXPECT_FALSE(visible());
  UIMouseOn();
  EXPECT_TRUE(visible());
  UIFill(1, 1, 2, 2, 'x', 0x07);  // a cell operation hides and shows again
  EXPECT_TRUE(visible());
  UIMouseRead();
  // The pointer's own position counts from 0, so the click at (3, 4) is (2, 3) here.
  EXPECT_EQ(ui::Screen().pointer().row, 2);
  EXPECT_EQ(ui::Screen().pointer().col, 3);
}

TEST_F(ScreenTest, ScreenTextShowsEveryGlyphAsUtf8) {
  UIFillOne(1, 1, 0x01, 7);
  UIFillOne(1, 2, 0x1B, 7);
  UIFillOne(1, 3, 0x7F, 7);
  UIFillOne(1, 4, 0x82, 7);
  UIFillOne(1, 5, 0xB0, 7);
  UIFillOne(1, 6, 0xE1, 7);
  UIFillOne(1, 7, 0xFF, 7);
  UIFillOne(1, 8, 0x00, 7);
  EXPECT_EQ(UIScreenText(1, 1, 1, 8), "☺←⌂é░ß\u00A0 \n");
  const std::string all = UIScreenText();
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 25);
}

}  // namespace
