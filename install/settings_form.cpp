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

void ShowExitHint() { UICenter(kHintRow, 40, "F10 - Exit"); }

void ShowToggleHint() { UICenter(kHintRow, 40, "\x1B or \x1A to Toggle Value  F10 - Exit"); }

void RestoreExitHint() {
  UIFill(kHintRow, 13, kHintRow, 66, ' ', UIMenuHighlight);
  ShowExitHint();
}

int WaitKeyWithCursor() {
  UICursorOn();
  const int key = UIGetKey();
  UICursorOff();
  return key;
}

int EditPort(BbsSettings& settings) {
  ShowToggleHint();
  int key = 0;
  for (;;) {
    DrawBaud(settings);
    DrawPort(settings.port);
    key = WaitKeyWithCursor();
    if (key == kKeyLeft) {
      settings.port = settings.port == kPortLocal ? kPortMax : settings.port - 1;
    } else if (key == kKeyRight) {
      settings.port = settings.port == kPortMax ? kPortLocal : settings.port + 1;
    } else {
      break;
    }
  }
  RestoreExitHint();
  return key;
}

// Steps through the list of rates with wrap-around; a rate that is not in
// the list stays as it is.
int EditBaud(BbsSettings& settings) {
  ShowToggleHint();
  int key = 0;
  for (;;) {
    DrawBaud(settings);
    key = WaitKeyWithCursor();
    if (key != kKeyLeft && key != kKeyRight) break;
    const auto* at = std::find(kBaudRates.begin(), kBaudRates.end(), settings.max_baud);
    if (at == kBaudRates.end()) continue;
    const std::size_t index = static_cast<std::size_t>(at - kBaudRates.begin());
    const std::size_t count = kBaudRates.size();
    settings.max_baud = kBaudRates[key == kKeyRight ? (index + 1) % count
                                                    : (index + count - 1) % count];
  }
  RestoreExitHint();
  return key;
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
  ShowExitHint();

  Field field = Field::kBbsName;
  for (;;) {
    const int key = EditOneField(field, settings);
    if (key == kKeyTab || key == kKeyEnter) {
      field = NextField(field, settings);
    } else if (key == kKeyShiftTab) {
      field = PreviousField(field, settings);
    } else if (key == kKeyF10) {
      UIWinClose(dialog);
      return;
    }
  }
}
