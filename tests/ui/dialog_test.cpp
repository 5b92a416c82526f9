// The message box: geometry, keyboard and mouse choices, help and actions.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "scripted_input.h"
#include "ui/ui.h"

namespace {

using ui_test::FillPattern;
using ui_test::ScriptedInput;
using ui_test::Snapshot;
using ui_test::TakeSnapshot;
using ui_test::UseScript;

// What the screen showed while the box was open (taken by a help action).
Snapshot box_on_screen;
int help_calls = 0;
// Runs as a button's help action on F1, the one moment when a test can see the open box. Each call
// overwrites the last picture, so a test that presses F1 twice examines the second.
void SnapshotBox() {
  box_on_screen = TakeSnapshot();
  ++help_calls;
}

const char kLine1[] = "Unable to locate SYSDAT1.DAT!";
const char kLine2[] = "Please run ORVPACK from the main BBS directory again";

// With escape 1, Esc or a click outside the box returns 27. With 0 both are ignored and only the
// button ends the dialog.
int ShowOrvpackBox(int escape) {
  static const EXTMENU kOk[] = {{"Ok", 0, nullptr, SnapshotBox}};
  return dialog(13, 40, 1, kOk, escape, 2, kLine1, kLine2);
}

int ShowYesNo(int escape) {
  static const EXTMENU kYesNo[] = {{"Yes", 0, nullptr, SnapshotBox},
                                   {"No", 0, nullptr, SnapshotBox}};
  return dialog(13, 40, 2, kYesNo, escape, 1, "Go on?");
}

// Row and column count from 1 as on the screen, while cells counts from 0: row 11, column 26
// starts at cells[10][25].
std::string Text(const Snapshot& s, int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(s.cells[row - 1][col - 1 + i].ch);
  return text;
}

class DialogTest : public ::testing::Test {
 protected:
  // Call this before each dialog, then append the input to the script it returns. The order
  // matters: before_ is taken after the pattern is drawn, so a cell the box fails to restore shows
  // up as a difference.
  ScriptedInput& Script() {
    ScriptedInput& script = UseScript(true);
    UIMouseReset();
    UIMenuNormal = 0x30;
    UIMenuHotkey = 0x34;
    FillPattern();
    before_ = TakeSnapshot();
    help_calls = 0;
    return script;
  }
  Snapshot before_{};
};

TEST_F(DialogTest, OrvpackMessageGeometry) {
  // The longer line sets the width: 52 characters, a blank on each side and the frame make 56,
  // which is columns 12..67. sizeof also counts the closing null, hence the - 1.
  static_assert(sizeof kLine2 - 1 == 52);
  Script().Key(kKeyF1).Key(kKeyEnter);
  EXPECT_EQ(ShowOrvpackBox(1), 'O');
  ASSERT_EQ(help_calls, 1);
  const Snapshot& s = box_on_screen;
  // The box: single frame on rows 9..17, columns 12..67, in UIMenuNormal.
  EXPECT_EQ(s.cells[8][11].ch, 0xDA);
  EXPECT_EQ(s.cells[8][66].ch, 0xBF);
  EXPECT_EQ(s.cells[16][11].ch, 0xC0);
  EXPECT_EQ(s.cells[16][66].ch, 0xD9);
  // Row 13, column 41 lies between the text and the button, so it shows the plain body colour.
  EXPECT_EQ(s.cells[12][40].attr, 0x30);
  // Row 8 is just above the frame and must still show the background pattern.
  EXPECT_EQ(s.cells[7][11].ch, before_.cells[7][11].ch);
  EXPECT_EQ(s.cells[17][67].attr, before_.cells[17][67].attr);  // no shadow
  // The lines, centred on column 40.
  EXPECT_EQ(Text(s, 11, 26, 29), kLine1);
  EXPECT_EQ(Text(s, 12, 14, 52), kLine2);
  EXPECT_EQ(Text(s, 10, 13, 54), std::string(54, ' '));
  // The selected button: a double frame on rows 14..16, columns 37..42.
  EXPECT_EQ(s.cells[13][36].ch, 0xC9);
  EXPECT_EQ(s.cells[13][41].ch, 0xBB);
  EXPECT_EQ(s.cells[15][36].ch, 0xC8);
  EXPECT_EQ(s.cells[15][41].ch, 0xBC);
  EXPECT_EQ(Text(s, 15, 39, 2), "Ok");
  // The O is the hot key and has the UIMenuHotkey colour, while the k beside it has the normal
  // one.
  EXPECT_EQ(s.cells[14][38].attr, 0x34);
  EXPECT_EQ(s.cells[14][39].attr, 0x30);
  // Closed again: the screen is as before.
  EXPECT_TRUE(TakeSnapshot() == before_);
}

// One input script and the value dialog must return for it. The script is a plain function
// pointer, so the lambdas below cannot capture anything.
struct ChoiceCase {
  const char* name;
  void (*script)(ScriptedInput&);
  int escape;
  int result;
};

class OrvpackChoiceTest : public DialogTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(OrvpackChoiceTest, Result) {
  GetParam().script(Script());
  EXPECT_EQ(ShowOrvpackBox(GetParam().escape), GetParam().result);
  EXPECT_TRUE(TakeSnapshot() == before_);
}

// Clicks are given as row, column. Column 11 is the last one outside the frame at column 12, and
// column 37 is the button's own left edge. Scripts of ignored input end with a key that does
// choose, since the dialog would otherwise not finish. The names become parts of test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Inputs, OrvpackChoiceTest,
    ::testing::Values(
        ChoiceCase{"Enter", [](ScriptedInput& s) { s.Key(kKeyEnter); }, 1, 'O'},
        ChoiceCase{"LowerO", [](ScriptedInput& s) { s.Key('o'); }, 1, 'O'},
        ChoiceCase{"UpperO", [](ScriptedInput& s) { s.Key('O'); }, 1, 'O'},
        ChoiceCase{"Esc", [](ScriptedInput& s) { s.Key(kKeyEsc); }, 1, 27},
        ChoiceCase{"ClickOutside", [](ScriptedInput& s) { s.Click(3, 3); }, 1, 27},
        ChoiceCase{"ClickLeftOfTheBox", [](ScriptedInput& s) { s.Click(15, 11); }, 1, 27},
        ChoiceCase{"ClickOnButton", [](ScriptedInput& s) { s.Click(15, 37); }, 1, 'O'},
        ChoiceCase{"ClickMadeBeforeTheBoxIgnored",
                   [](ScriptedInput& s) { s.EarlyClick(3, 3).Key(kKeyEnter); }, 1, 'O'},
        ChoiceCase{"ClickOnFrameAndBodyIgnored",
                   [](ScriptedInput& s) { s.Click(9, 12).Click(11, 30).Click(15, 20).Key('o'); },
                   1, 'O'},
        ChoiceCase{"OtherKeysIgnored",
                   [](ScriptedInput& s) {
                     s.Key('x').Key(kKeyF10).Key(kKeyUp).Key(5).Key(0xE1).Key(kKeyRight).Key('o');
                   },
                   1, 'O'},
        ChoiceCase{"NoEscapeIgnoresEscAndClicksOutside",
                   [](ScriptedInput& s) { s.Key(kKeyEsc).Click(3, 3).Key(kKeyEnter); }, 0, 'O'}),
    [](const auto& info) { return std::string(info.param.name); });

// Yes is selected when the box opens. One Right moves to No, and a second wraps round to Yes.
TEST_F(DialogTest, YesNoHotKeysAndArrowKeys) {
  Script().Key('n');
  EXPECT_EQ(ShowYesNo(1), 'N');
  Script().Key(kKeyRight).Key(kKeyEnter);
  EXPECT_EQ(ShowYesNo(1), 'N');
  Script().Key(kKeyRight).Key(kKeyRight).Key(kKeyEnter);
  EXPECT_EQ(ShowYesNo(1), 'Y');
  Script().Key('Y');
  EXPECT_EQ(ShowYesNo(1), 'Y');
}

TEST_F(DialogTest, LeftFromTheFirstButtonSelectsTheLast) {
  Script().Key(kKeyLeft).Key(kKeyF1).Key(kKeyEnter);
  EXPECT_EQ(ShowYesNo(1), 'N');
  // One line: the box spans rows 9..16, columns 31..48; total = 1 + 7 + 6 = 14 puts Yes on
  // columns 33..39 and No on 41..46, rows 13..15.
  const Snapshot& s = box_on_screen;
  EXPECT_EQ(s.cells[8][30].ch, 0xDA);
  EXPECT_EQ(s.cells[15][47].ch, 0xD9);
  EXPECT_EQ(Text(s, 11, 37, 6), "Go on?");
  // Yes has a single frame because it is not selected. No, reached by Left, has the double one.
  EXPECT_EQ(s.cells[12][32].ch, 0xDA);
  EXPECT_EQ(s.cells[12][38].ch, 0xBF);
  EXPECT_EQ(s.cells[12][40].ch, 0xC9);
  EXPECT_EQ(s.cells[14][45].ch, 0xBC);
  EXPECT_EQ(Text(s, 14, 35, 3), "Yes");
  EXPECT_EQ(Text(s, 14, 43, 2), "No");
}

TEST_F(DialogTest, ClicksChooseButtonsAndGapsAreIgnored) {
  // Column 40 is the gap between the buttons and row 16 is the box's bottom frame, so only the
  // third click, on No's right edge, counts.
  Script().Click(14, 40).Click(16, 46).Click(14, 46);
  EXPECT_EQ(ShowYesNo(1), 'N');
  Script().Click(13, 33);
  EXPECT_EQ(ShowYesNo(1), 'Y');
}

TEST_F(DialogTest, HelpRunsWithTheBoxOpenForTheSelectedButton) {
  Script().Key(kKeyF1).Key(kKeyRight).Key(kKeyF1).Key(kKeyEsc);
  EXPECT_EQ(ShowYesNo(1), 27);
  EXPECT_EQ(help_calls, 2);
  // Row 13, column 41 is No's top left corner, double only while No is selected.
  EXPECT_EQ(box_on_screen.cells[12][40].ch, 0xC9);  // "No" selected at the second F1
}

bool screen_restored_before_action = false;
// Action takes no arguments, so the screen it compares with is passed through this pointer. Set it
// before the dialog opens.
const Snapshot* expected_screen = nullptr;
void Action() { screen_restored_before_action = TakeSnapshot() == *expected_screen; }

TEST_F(DialogTest, ButtonActionRunsAfterTheBoxHasClosed) {
  static const EXTMENU kButtons[] = {{"Run", 0, Action, nullptr},
                                     {"Cancel", 0, nullptr, nullptr}};
  Script().Key('r');
  expected_screen = &before_;
  screen_restored_before_action = false;
  // A button with an action gives 0 here instead of its letter, which would have been R.
  EXPECT_EQ(dialog(12, 40, 2, kButtons, 1, 1, "Run the action?"), 0);
  EXPECT_TRUE(screen_restored_before_action);
}

// The second field is an index into the caption: Save 0 gives S, Skip 1 gives K, Stop 2 gives O.
// All three begin with S, yet s chooses only Save. Keys match in either case and the result is the
// capital.
TEST_F(DialogTest, HotKeyIndexPicksTheLetterOfEachCaption) {
  static const EXTMENU kButtons[] = {{"Save", 0, nullptr, nullptr},
                                     {"Skip", 1, nullptr, nullptr},
                                     {"Stop", 2, nullptr, nullptr}};
  for (const auto& [key, result] : {std::pair{'k', 'K'}, std::pair{'O', 'O'}, std::pair{'s', 'S'}}) {
    Script().Key(key);
    EXPECT_EQ(dialog(12, 40, 3, kButtons, 1, 1, "Which?"), result);
  }
}

}  // namespace
