// Placeholder bodies so that programs link while the library is written.
#include "ui/ui.h"

int UIDirect = 1, UIDisplaySeg = 0xB800, UIDisplayOff = 0;
// platform.cpp defines several of these names too, so a program can link this set or the real one,
// not both.
int UIMouseExist = 0, UIMouseRow = 0, UIMouseColumn = 0, UIMouseLeft = 0,
    UIMouseCenter = 0, UIMouseRight = 0;
int UIMenuNormal = 0x70, UIMenuHotkey = 0x7F, UIMenuHighlight = 0x07;

void UIFill(int, int, int, int, int, int) {}
void UIColor(int, int, int, int, int) {}
void UIOut(int, int, int, int, int) {}
void UIFillOne(int, int, int, int) {}
void UIColorOne(int, int, int) {}
void UIOutOne(int, int, int) {}
void UIOutStr(int, int, const char*) {}
void UISave(int, int, int, int, void*) {}
void UIRestore(int, int, int, int, const void*) {}
void UIMove(int, int, int, int, int, int) {}
void UICenter(int, int, const char*) {}
void UIHotString(int, int, int, const char*) {}
// Hands the character back as the real function does, so callers that use the result carry on.
int UIPutc(int ch) { return ch; }
int UIPrintf(const char*, ...) { return 0; }
void UIDrawBox(int, int, int, int, int, int) {}
void UICursorMove(int, int) {}
// The cursor never leaves row 1, column 1, whatever UICursorMove is given.
int UICursorRow() { return 1; }
int UICursorColumn() { return 1; }
int UIIsCursorOn() { return 0; }
void UICursorOff() {}
void UICursorOn() {}
void UICursorSet(int, int) {}
// A key is ready at every call and it is 27, Esc, so loops that wait for a key do not hang here.
int UIKeyPressed() { return 1; }
int UIGetKey() { return 27; }
// Reports no mouse, which agrees with UIMouseExist staying 0.
int UIMouseReset() { return 0; }
void UIMouseOn() {}
void UIMouseOff() {}
void UIMouseRead() {}
void UIInitialize() {}
int UIIsColor() { return 1; }
bool UIHeadless() { return true; }
UICell UIScreenCell(int, int) { return {}; }
std::string UIScreenText(int, int, int, int) { return {}; }
const char* UICp437ToUtf8(unsigned char) { return " "; }
void UIWinDraw(int, int, int, int, int, int) {}
// Draws nothing, but allocates a real window that the caller must pass to UIWinClose. The
// coordinates are narrowed to 16 bits.
UIWindow* UIWinOpen(int r1, int c1, int r2, int c2, int a, int f) {
  return new UIWindow{int16_t(r1), int16_t(c1), int16_t(r2), int16_t(c2), uint16_t(a), uint16_t(f),
                      nullptr, 1, 1, 0, 1, 1};
}
// Returns null so that w = UIWinClose(w) also clears the caller's pointer; deleting a null window
// does nothing.
UIWindow* UIWinClose(UIWindow* w) { delete w; return nullptr; }
void UIWinCursorMove(UIWindow*, int, int) {}
void UIWinClear(UIWindow*) {}
void UIWinClearEol(UIWindow*) {}
void UIWinScroll(UIWindow*, int, int, int) {}
void UIWinHorizontalBar(UIWindow*, int, int) {}
void UIWinVerticalBar(UIWindow*, int, int) {}
void UIWinOutStr(UIWindow*, int, int, const char*) {}
int UIWinPutc(UIWindow*, int ch) { return ch; }
int UIWinPrintf(UIWindow*, const char*, ...) { return 0; }
void UISIV1() {}
UIWindowObject::~UIWindowObject() {}
void UIWindowObject::Open(int, int, int, int, int, int) {}
void UIWindowObject::Close() {}
void UIWindowObject::CursorMove(int, int) {}
void UIWindowObject::Clear() {}
void UIWindowObject::ClearEol() {}
void UIWindowObject::Scroll(int, int, int) {}
void UIWindowObject::HorizontalBar(int, int) {}
void UIWindowObject::VerticalBar(int, int) {}
void UIWindowObject::OutStr(int, int, const char*) {}
int UIWindowObject::Putc(int ch) { return ch; }
int UIWindowObject::Printf(const char*, ...) { return 0; }
void UISIV2() {}
// Answers at once with the hotkey character of the first entry: string "Ok" with hotkey 0 gives
// 'O'. The menu therefore needs at least one entry with a string, and hotkey must lie inside it.
int dialog(int, int, int, const EXTMENU* menu, int, int, ...) { return menu[0].string[menu[0].hotkey]; }
