// Windows: geometry, save-under and shadow, teletype output, scrolling,
// string output and scroll bars.
#include <gtest/gtest.h>

#include <string>

#include "scripted_input.h"
#include "ui/ui.h"

namespace {

using ui_test::FillPattern;
using ui_test::ScreenChars;
using ui_test::TakeSnapshot;
using ui_test::UseScript;

// Gives each test a fresh screen without a mouse. Window rows and columns count from 1 inside the
// interior, while UIScreenCell and UICursorRow use screen positions, so the tests convert between
// the two.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { UseScript(false); }
};

// A frame takes one cell on every side: the rectangle of 6 by 21 cells leaves an interior of 4 by
// 19, and window position (4, 19) is screen position (9, 29). Without a frame the interior is the
// whole rectangle, and (6, 21) is (10, 30).
TEST_F(WindowTest, InteriorWithAndWithoutFrame) {
  UIWindow* framed = UIWinOpen(5, 10, 10, 30, 0x30, kUIFrameDouble);
  EXPECT_EQ(UICursorRow(), 6);
  EXPECT_EQ(UICursorColumn(), 11);
  UIWinCursorMove(framed, 4, 19);
  EXPECT_EQ(UICursorRow(), 9);
  EXPECT_EQ(UICursorColumn(), 29);
  EXPECT_EQ(UIScreenCell(5, 10).ch, 0xC9);
  EXPECT_EQ(UIScreenCell(10, 30).ch, 0xBC);
  // Close returns null, so assigning the result clears the caller's pointer to the closed window.
  framed = UIWinClose(framed);
  EXPECT_EQ(framed, nullptr);

  UIWindow* bare = UIWinOpen(5, 10, 10, 30, 0x30, kUIFrameNone);
  EXPECT_EQ(UICursorRow(), 5);
  EXPECT_EQ(UICursorColumn(), 10);
  UIWinCursorMove(bare, 6, 21);
  EXPECT_EQ(UICursorRow(), 10);
  EXPECT_EQ(UICursorColumn(), 30);
  EXPECT_EQ(UIScreenCell(5, 10).ch, ' ');
  EXPECT_EQ(UIScreenCell(5, 10).attr, 0x30);
  UIWinClose(bare);
}

TEST_F(WindowTest, ShadowRecoloursTwoStripsAndCloseRestoresTheSaveArea) {
  FillPattern();
  const auto before = TakeSnapshot();
  UIWindow* window = UIWinOpen(5, 10, 10, 30, 0x1F, kUIFrameSingle | kUIShadow);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // The shadow lies one row down and two columns right of the body. This strip is two columns
      // wide and meets the bottom strip in (11, 31) and (11, 32).
      const bool right_strip = row >= 6 && row <= 11 && col >= 31 && col <= 32;
      const bool bottom_strip = row == 11 && col >= 12 && col <= 32;
      const bool body = row >= 5 && row <= 10 && col >= 10 && col <= 30;
      const UICell cell = UIScreenCell(row, col);
      const UICell old = before.cells[row - 1][col - 1];
      if (right_strip || bottom_strip) {
        EXPECT_EQ(cell.ch, old.ch) << row << "," << col;
        // The shadow changes colours only; the text beneath it stays readable.
        EXPECT_EQ(cell.attr, 0x07) << row << "," << col;
      } else if (body) {
        EXPECT_EQ(cell.attr, 0x1F) << row << "," << col;
      } else {
        EXPECT_EQ(cell.ch, old.ch) << row << "," << col;
        EXPECT_EQ(cell.attr, old.attr) << row << "," << col;
      }
    }
  }
  // The save area is (5, 10) - (11, 32): what is drawn there after opening
  // is undone by closing, what lies outside stays.
  UIFillOne(11, 32, '#', 0x4F);
  // These two cells touch the save area from outside, below and to the right of its last cell.
  UIFillOne(12, 32, '#', 0x4F);
  UIFillOne(11, 33, '#', 0x4F);
  UIWinClose(window);
  EXPECT_EQ(UIScreenCell(11, 32).ch, before.cells[10][31].ch);
  EXPECT_EQ(UIScreenCell(12, 32).ch, '#');
  EXPECT_EQ(UIScreenCell(11, 33).ch, '#');
  // Put the two outside marks back by hand, so that the whole screen can be compared.
  UIFillOne(12, 32, before.cells[11][31].ch, before.cells[11][31].attr);
  UIFillOne(11, 33, before.cells[10][32].ch, before.cells[10][32].attr);
  EXPECT_TRUE(TakeSnapshot() == before);
}

// With its shadow the save area would reach row 26 and column 82. Those cells do not exist, and
// saving and restoring must skip them without shifting the others.
TEST_F(WindowTest, ShadowAtTheScreenEdgeRestoresTheVisibleScreen) {
  FillPattern();
  const auto before = TakeSnapshot();
  UIWindow* window = UIWinOpen(20, 70, 25, 80, 0x1F, kUIFrameDouble | kUIShadow);
  UIWinClose(window);
  EXPECT_TRUE(TakeSnapshot() == before);
}

// Each save area holds whatever the earlier windows had drawn there, so the windows must be closed
// last opened first. Closing the first one early would let a later close paint pieces of it back.
// The first window also holds the program's cursor position, (3, 4), which returns with the last
// close.
TEST_F(WindowTest, ThreeOverlappingWindowsClosedInReverseRestoreEveryCell) {
  FillPattern();
  UICursorMove(3, 4);
  const auto before = TakeSnapshot();
  UIWindow* a = UIWinOpen(2, 2, 12, 40, 0x1F, kUIFrameDouble | kUIShadow);
  UIWinPrintf(a, "first window");
  UIWindow* b = UIWinOpen(6, 20, 18, 60, 0x30, kUIFrameSingle | kUIShadow);
  UIWinPrintf(b, "second\nwindow");
  UIWindow* c = UIWinOpen(10, 5, 24, 78, 0x4E, kUIFrameNone | kUIShadow);
  UIWinPrintf(c, "third");
  UIWinClose(c);
  UIWinClose(b);
  UIWinClose(a);
  EXPECT_TRUE(TakeSnapshot() == before);
  EXPECT_EQ(UICursorRow(), 3);
  EXPECT_EQ(UICursorColumn(), 4);
  EXPECT_EQ(UIIsCursorOn(), 1);
}

// A window remembers whether the cursor was visible when it opened, and closing returns to that
// state instead of simply showing the cursor.
TEST_F(WindowTest, OpeningHidesTheCursorAndClosingShowsItAgain) {
  UIWindow* outer = UIWinOpen(2, 2, 10, 20, 0x30, kUIFrameDouble);
  EXPECT_EQ(UIIsCursorOn(), 0);
  UIWindow* inner = UIWinOpen(4, 4, 8, 18, 0x30, kUIFrameDouble);
  UIWinClose(inner);
  EXPECT_EQ(UIIsCursorOn(), 0);  // it was hidden when the inner window opened
  UIWinClose(outer);
  EXPECT_EQ(UIIsCursorOn(), 1);
  EXPECT_EQ(UIWinClose(nullptr), nullptr);
}

// The wrap comes right after the 19th character, not before a 20th, so the cursor is already at
// (2, 1) and the frame in column 30 is untouched.
TEST_F(WindowTest, PutcWrapsAfterTheLastInteriorColumn) {
  UIWindow* window = UIWinOpen(5, 10, 10, 30, 0x30, kUIFrameDouble);
  for (int i = 0; i < 19; ++i) UIWinPutc(window, 'a' + i);
  EXPECT_EQ(ScreenChars(6, 11, 29), "abcdefghijklmnopqrs");
  EXPECT_EQ(window->crow, 2);
  EXPECT_EQ(window->ccol, 1);
  EXPECT_EQ(UIScreenCell(6, 30).ch, 0xBA);
  UIWinClose(window);
}

// Interior row 4 is screen row 9. Filling its 19 cells wraps past the last row, so the interior
// moves up: the second line goes from screen row 7 to 6 and the x's from 9 to 8. The new row is
// blank in the window's colour 0x30, and the frame stays.
TEST_F(WindowTest, PutcOnTheLastRowScrollsTheInteriorUp) {
  UIWindow* window = UIWinOpen(5, 10, 10, 30, 0x30, kUIFrameDouble);
  UIWinOutStr(window, 1, 1, "top line");
  UIWinOutStr(window, 2, 1, "second line");
  // Putc writes the character and leaves the attribute, so this colour survives the 'x' written
  // over it and can be followed through the scroll.
  UIColorOne(9, 15, 0x4F);
  UIWinCursorMove(window, 4, 1);
  for (int i = 0; i < 19; ++i) UIWinPutc(window, 'x');
  EXPECT_EQ(window->crow, 4);
  EXPECT_EQ(window->ccol, 1);
  EXPECT_EQ(ScreenChars(6, 11, 21), "second line");
  EXPECT_EQ(ScreenChars(8, 11, 29), std::string(19, 'x'));
  EXPECT_EQ(UIScreenCell(8, 15).attr, 0x4F);  // moved with its cell
  EXPECT_EQ(ScreenChars(9, 11, 29), std::string(19, ' '));
  EXPECT_EQ(UIScreenCell(9, 15).attr, 0x30);
  EXPECT_EQ(UIScreenCell(10, 11).ch, 0xCD);
  UIWinClose(window);
}

// The 21st character fills the row and wraps. Backspace then returns to (1, 21) without erasing,
// and at (1, 1) it has nowhere to go and stays.
TEST_F(WindowTest, FramelessWindowWrapsAndBackspacesAcrossRows) {
  UIWindow* window = UIWinOpen(5, 10, 10, 30, 0x30, kUIFrameNone);
  for (int i = 0; i < 21; ++i) UIWinPutc(window, 'a' + i);
  EXPECT_EQ(UIScreenCell(5, 30).ch, 'u');
  EXPECT_EQ(window->crow, 2);
  EXPECT_EQ(window->ccol, 1);
  UIWinPutc(window, '\b');
  EXPECT_EQ(window->crow, 1);
  EXPECT_EQ(window->ccol, 21);
  EXPECT_EQ(UIScreenCell(5, 30).ch, 'u');  // nothing erased
  UIWinCursorMove(window, 1, 1);
  UIWinPutc(window, '\b');
  EXPECT_EQ(window->crow, 1);
  EXPECT_EQ(window->ccol, 1);
  UIWinClose(window);
}

// The count is 4 + 1 + 4 = 9, with the line feed as one character. The new line starts at interior
// column 1, screen column 11, not at column 5 where the text began.
TEST_F(WindowTest, PrintfMakesLineFeedsIntoNewLines) {
  UIWindow* window = UIWinOpen(5, 10, 10, 30, 0x30, kUIFrameDouble);
  UIWinCursorMove(window, 1, 5);
  EXPECT_EQ(UIWinPrintf(window, "n=%d\nnext", 42), 9);
  EXPECT_EQ(ScreenChars(6, 15, 18), "n=42");
  EXPECT_EQ(ScreenChars(7, 11, 14), "next");
  UIWinClose(window);
}

// Of the 25 letters 19 fit; the rest are dropped, not wrapped. The cursor column then stops at 19,
// the last interior column, while a text that fits leaves it just behind: 3 + 2 = 5.
TEST_F(WindowTest, OutStrStopsAtTheInteriorEdge) {
  UIWindow* window = UIWinOpen(5, 10, 10, 30, 0x30, kUIFrameDouble);
  UIWinOutStr(window, 1, 1, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(ScreenChars(6, 11, 29), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(UIScreenCell(6, 30).ch, 0xBA);
  EXPECT_EQ(ScreenChars(7, 11, 16), "      ");
  EXPECT_EQ(window->ccol, 19);
  UIWinOutStr(window, 2, 3, "ab");
  EXPECT_EQ(window->ccol, 5);
  UIWinClose(window);
}

TEST_F(WindowTest, ClearBlanksTheInteriorInItsColourAndHomesTheCursor) {
  UIWindow* window = UIWinOpen(5, 10, 10, 30, 0x30, kUIFrameDouble);
  UIWinOutStr(window, 2, 1, "clear this part");
  // Screen cell (7, 20) is in interior row 2, so clearing has to reset its attribute as well as
  // its character.
  UIColor(7, 20, 7, 20, 0x4F);
  UIWinClear(window);
  EXPECT_EQ(ScreenChars(7, 11, 29), std::string(19, ' '));
  EXPECT_EQ(UIScreenCell(7, 20).attr, 0x30);
  EXPECT_EQ(UIScreenCell(5, 10).ch, 0xC9);  // the frame stays
  EXPECT_EQ(window->crow, 1);
  EXPECT_EQ(window->ccol, 1);
  UIWinClose(window);
}

// The offset is the expected distance of the thumb from the first cell of the track.
struct BarCase {
  int position, total, offset;
};

TEST_F(WindowTest, HorizontalBarThumbPositions) {
  // 40 columns wide: col2 - col1 = 39, a track of 35 cells from col1 + 2.
  UIWindow* window = UIWinOpen(5, 10, 12, 49, 0x30, kUIFrameSingle);
  // The offset is position * 35 / total, cut to a whole number: 50 of 100 gives 17 and 1 of 3
  // gives 11. A total of 0 must not be divided by and gives 0. For the large values the product,
  // such as 100'000'000 * 35, does not fit in 32 bits.
  for (const BarCase& bar : {BarCase{0, 0, 0}, BarCase{50, 100, 17}, BarCase{100, 100, 35},
                             BarCase{1, 3, 11}, BarCase{100'000'000, 200'000'000, 17},
                             BarCase{2'000'000'000, 2'000'000'000, 35}}) {
    UIWinHorizontalBar(window, bar.position, bar.total);
    EXPECT_EQ(UIScreenCell(12, 11).ch, 0x1B);
    EXPECT_EQ(UIScreenCell(12, 48).ch, 0x1A);
    for (int col = 12; col <= 47; ++col) {
      // Checking every column from 12 to 47 also proves that the thumb of the previous case is
      // gone.
      EXPECT_EQ(UIScreenCell(12, col).ch, col == 12 + bar.offset ? 0xB0 : 0xB1)
          << bar.position << "/" << bar.total << " col " << col;
    }
  }
  EXPECT_EQ(UIScreenCell(12, 10).ch, 0xC0);
  UIWinClose(window);
}

// The arrows take rows 4 and 13, which leaves rows 5 to 12 and offsets 0 to 7. For 12 of 24, 12 *
// 7 / 24 = 3.5 is cut to 3.
TEST_F(WindowTest, VerticalBarThumbPositions) {
  UIWindowObject window;
  window.Open(3, 10, 14, 40, 0x30, kUIFrameSingle);
  for (const BarCase& bar : {BarCase{0, 0, 0}, BarCase{24, 24, 7}, BarCase{12, 24, 3}}) {
    window.VerticalBar(bar.position, bar.total);
    EXPECT_EQ(UIScreenCell(4, 40).ch, 0x18);
    EXPECT_EQ(UIScreenCell(13, 40).ch, 0x19);
    for (int row = 5; row <= 12; ++row) {
      EXPECT_EQ(UIScreenCell(row, 40).ch, row == 5 + bar.offset ? 0xB0 : 0xB1)
          << bar.position << "/" << bar.total << " row " << row;
    }
  }
  EXPECT_EQ(UIIsCursorOn(), 0);
  window.Close();
}

// Attribute 0 turns off the drawing, so the frame and shadow flags have no effect and bflg is 0.
// The rectangle is still saved, and closing undoes the fill made in between.
TEST_F(WindowTest, WindowWithAttributeZeroDrawsNothingAndSavesExactlyItsRectangle) {
  FillPattern();
  const auto before = TakeSnapshot();
  UIWindow* window = UIWinOpen(1, 1, 25, 80, 0, kUIFrameSingle | kUIShadow);
  EXPECT_EQ(window->bflg, 0);
  EXPECT_TRUE(TakeSnapshot() == before);
  UIFill(1, 1, 25, 80, ' ', 0x07);
  UIWinClose(window);
  EXPECT_TRUE(TakeSnapshot() == before);
}

}  // namespace
