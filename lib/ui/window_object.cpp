// The window object: a window whose fields live in the object itself, so it
// can be static or automatic, be opened again after closing, and is closed
// when destroyed. UISIV2 keeps the screen the program found in one.
#include <cstdlib>

#include "dos/run_ending.h"
#include "ui/format.h"
#include "ui/platform.h"
#include "ui/ui.h"
#include "ui/window_ops.h"

UIWindowObject::~UIWindowObject() { Close(); }

void UIWindowObject::Open(int r1, int c1, int r2, int c2, int attr, int flags) {
  if (oflg == 1) return;
  row1 = static_cast<int16_t>(r1);
  col1 = static_cast<int16_t>(c1);
  row2 = static_cast<int16_t>(r2);
  col2 = static_cast<int16_t>(c2);
  watt = static_cast<uint16_t>(attr);
  bflg = static_cast<uint16_t>(flags);
  buffer = static_cast<unsigned char*>(
      std::malloc(static_cast<std::size_t>(ui::SaveAreaBytes(r1, c1, r2, c2, flags))));
  if (buffer == nullptr) dos::EndFatal("Not enough memory to open window\n");
  ui::WinSaveUnder(*this);
  if (watt != 0) UIWinDraw(row1, col1, row2, col2, watt, bflg);
  ui::WinTakeCursor(*this);
  oflg = 1;
}

void UIWindowObject::Close() {
  if (oflg == 1) {
    ui::WinRestoreUnder(*this);
    ui::WinGiveCursorBack(*this);
    std::free(buffer);
    buffer = nullptr;
  }
  oflg = 0;
}

void UIWindowObject::VerticalBar(int position, int total) {
  ui::WinVerticalBar(*this, position, total);
}

int UIWindowObject::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = ui::FormatAndPut([this](int ch) { ui::WinPutc(*this, ch); }, format, args);
  va_end(args);
  return count;
}

namespace {

// Constructed (closed) before main runs; the exit handler closes it.
UIWindowObject startup_object;

void CloseStartupObject() {
  ui::WriteScreenDumpOnce();
  startup_object.Close();
  UIMouseOff();
}

}  // namespace

void UISIV2() {
  UIInitialize();
  // Flags 129 give a shadow-sized save area: rows 1..26, columns 1..82. The
  // cells beyond the screen are not stored and not written back.
  startup_object.Open(1, 1, 25, 80, 0, 129);
  ui::PrepareProgramScreen(CloseStartupObject);
}
