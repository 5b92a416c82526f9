// uidemo: shows the text-mode UI library at work. It stacks three
// overlapping shadowed windows, prints into them with wrapping and
// scrolling, shows scroll bars, asks a two-button question in a message box,
// closes everything in reverse order and prints the answer.
#include <cstdio>
#include <cstring>

#include "ui/ui.h"

namespace {

bool AnswerCommandLine(int argc, char** argv) {
  if (argc < 2) return false;
  const char* arg = argv[1];
  if (std::strcmp(arg, "--version") == 0) {
    std::puts("uidemo 1.0 (OrvBBS maintenance suite)");
    return true;
  }
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
      std::strcmp(arg, "/?") == 0) {
    std::puts(
        "Usage: uidemo\n"
        "Shows three overlapping windows and a message box of the OrvBBS screen\n"
        "library, then prints the button chosen. Keys: Left/Right select a button,\n"
        "Enter or Y/N choose, Esc cancels; the mouse works too.\n"
        "Without a terminal (or with ORVBBS_UI=headless) keys come from stdin.");
    return true;
  }
  return false;
}

void DrawDesktop() {
  UIFill(1, 1, 1, 80, ' ', UIMenuNormal);
  UICenter(1, 40, "OrvBBS screen library demo");
  UIFill(2, 1, 24, 80, 0xB0, 0x17);
  UIFill(25, 1, 25, 80, ' ', UIMenuNormal);
  UIHotString(25, 2, 0, "Left/Right select");
  UIHotString(25, 22, 0, "Enter choose");
  UIHotString(25, 37, 0, "Esc cancel");
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerCommandLine(argc, argv)) return 0;

  UISIV2();
  UIMouseOff();
  DrawDesktop();

  // First window: double frame, shadow, a paragraph that wraps.
  UIWindow* text = UIWinOpen(3, 3, 12, 42, 0x1F, kUIFrameDouble | kUIShadow);
  UIWinOutStr(text, 1, 1, "Wrapping teletype output:");
  UIWinCursorMove(text, 3, 1);
  UIWinPrintf(text,
              "Every window saves the cells it covers and gives them back when it "
              "closes, shadow included. Long lines wrap at the frame.");
  UIWinHorizontalBar(text, 1, 3);

  // Second window: a window object whose text scrolls, with a vertical bar.
  UIWindowObject log;
  log.Open(5, 34, 14, 74, UIMenuNormal, kUIFrameSingle | kUIShadow);
  constexpr int kLogLines = 24;
  for (int line = 1; line <= kLogLines; ++line) {
    log.Printf("%sScrolling line %2d of %d", line == 1 ? "" : "\n", line, kLogLines);
  }
  log.VerticalBar(kLogLines, kLogLines);

  // Third window: frameless, a teletype with backspace and control glyphs.
  UIWindow* note = UIWinOpen(9, 12, 14, 40, 0x4E, kUIFrameNone | kUIShadow);
  UIWinPrintf(note, "Frameless window.\nGlyphs: \x01\x02\x03\x04\x05\x06 \x18\x19\x1a\x1b\n");
  UIWinPrintf(note, "Backspace overx\bwrites.");

  static const EXTMENU kButtons[] = {{"Yes", 0, nullptr, nullptr}, {"No", 0, nullptr, nullptr}};
  const int answer = dialog(20, 40, 2, kButtons, 1, 2, "Close the three demo windows?",
                            "Yes and No both close them; Esc cancels.");

  note = UIWinClose(note);
  log.Close();
  text = UIWinClose(text);

  char result[80];
  std::snprintf(result, sizeof result, "The message box returned %d.", answer);
  UICenter(13, 40, result);
  std::printf("uidemo: the message box returned %d\n", answer);
  return 0;
}
