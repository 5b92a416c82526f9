#include "settings_form.h"

#include <array>
#include <algorithm>

#include "field_editor.h"
#include "ui/ui.h"

namespace {

constexpr int kFrameSingleShadow = kUIFrameSingle | kUIShadow;
constexpr int kNameWidth = 40;
constexpr int kHintRow = 17;
constexpr std::array<std::uint16_t, 8> kBaudRates = {300,  1200,  2400,  4800,
                                                     9600, 19200, 38400, 57600};

enum class Field { kBbsName = 1, kSysopName, kPort, kBaud };

void DrawPort(int port) {
  UICursorMove(14, 24);
  if (port == kPortLocal) {
    UIPrintf("Local");
  } else {
    UIPrintf("%5d", port);
  }
}

// A local node has no baud rate to show.
void DrawBaud(const BbsSettings& settings) {
  UICursorMove(15, 33);
  if (settings.port == kPortLocal) {
    UIPrintf("     ");
  } else {
    UIPrintf("%5u", static_cast<unsigned>(settings.max_baud));
  }
}

// The keys of the field in hand, on the dialog's bottom row.
void ShowHint(const char* hint) {
  UIFill(kHintRow, 13, kHintRow, 66, ' ', UIMenuHighlight);
  UICenter(kHintRow, 40, hint);
}

void ShowNameHint() { ShowHint("Tab/Enter/\x19 - Next Field  \x18 - Previous  F10 - Exit"); }

// A field whose value Left and Right step through: shows the arrow hint,
// draws the value, steps it by -1 or +1 per arrow and returns the first
// other key.
template <typename Draw, typename Step>
int ToggleField(Draw draw, Step step) {
  ShowHint("\x1B or \x1A to Toggle Value  Tab/\x19 - Next  F10 - Exit");
  int key = 0;
  for (;;) {
    draw();
    UICursorOn();
    key = UIGetKey();
    UICursorOff();
    if (key != kKeyLeft && key != kKeyRight) break;
    step(key == kKeyRight ? 1 : -1);
  }
  ShowNameHint();
  return key;
}

// Local, COM1 ... COM4, with wrap-around. The cursor ends after the port.
int EditPort(BbsSettings& settings) {
  return ToggleField(
      [&] {
        DrawBaud(settings);
        DrawPort(settings.port);
      },
      [&](int delta) { settings.port = (settings.port + delta + kPortMax + 1) % (kPortMax + 1); });
}

// Steps through the list of rates with wrap-around; a rate that is not in
// the list stays as it is.
int EditBaud(BbsSettings& settings) {
  return ToggleField([&] { DrawBaud(settings); },
                     [&](int delta) {
                       const auto* at =
                           std::find(kBaudRates.begin(), kBaudRates.end(), settings.max_baud);
                       if (at == kBaudRates.end()) return;
                       const auto count = static_cast<std::ptrdiff_t>(kBaudRates.size());
                       settings.max_baud = kBaudRates[static_cast<std::size_t>(
                           (at - kBaudRates.begin() + delta + count) % count)];
                     });
}

// The field after or before `field`; the baud rate is passed over while
// the node is local.
Field NextField(Field field, const BbsSettings& settings) {
  switch (field) {
    case Field::kBbsName: return Field::kSysopName;
    case Field::kSysopName: return Field::kPort;
    case Field::kPort: return settings.port == kPortLocal ? Field::kBbsName : Field::kBaud;
    case Field::kBaud: return Field::kBbsName;
  }
  return Field::kBbsName;
}

Field PreviousField(Field field, const BbsSettings& settings) {
  switch (field) {
    case Field::kBbsName: return settings.port == kPortLocal ? Field::kPort : Field::kBaud;
    case Field::kSysopName: return Field::kBbsName;
    case Field::kPort: return Field::kSysopName;
    case Field::kBaud: return Field::kPort;
  }
  return Field::kBbsName;
}

int EditOneField(Field field, BbsSettings& settings) {
  switch (field) {
    case Field::kBbsName:
      return EditField(FieldMode::kEdit, 12, 24, kNameWidth, settings.bbs_name);
    case Field::kSysopName:
      return EditField(FieldMode::kEdit, 13, 26, kNameWidth, settings.sysop_name);
    case Field::kPort:
      return EditPort(settings);
    case Field::kBaud:
      return EditBaud(settings);
  }
  return 0;
}

}  // namespace

void RunSettingsForm(BbsSettings& settings) {
  UIWindow* dialog = UIWinOpen(11, 12, 18, 67, UIMenuHighlight, kFrameSingleShadow);
  UIOutStr(12, 14, "BBS Name:");
  UIOutStr(13, 14, "Sysop Name:");
  UIOutStr(14, 14, "Com Port:");
  UIOutStr(15, 14, "Maximum Baud Rate:");
  EditField(FieldMode::kDisplayOnly, 12, 24, kNameWidth, settings.bbs_name);
  EditField(FieldMode::kDisplayOnly, 13, 26, kNameWidth, settings.sysop_name);
  DrawPort(settings.port);
  DrawBaud(settings);
  ShowNameHint();

  Field field = Field::kBbsName;
  for (;;) {
    const int key = EditOneField(field, settings);
    if (key == kKeyTab || key == kKeyEnter || key == kKeyDown) {
      field = NextField(field, settings);
    } else if (key == kKeyShiftTab || key == kKeyUp) {
      field = PreviousField(field, settings);
    } else if (key == kKeyF10) {
      UIWinClose(dialog);
      return;
    }
  }
}
