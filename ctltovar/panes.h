// The converter's screen: a banner and two panes, the old text above the new.
#pragma once

#include <string>

#include "ui/ui.h"

class ConverterScreen {
 public:
  // Fills the background and opens the banner and both panes.
  void Open();
  // Closes the panes and the banner in the reverse order of opening.
  void Close();
  // Clears both panes and titles them with the display file's name.
  void StartFile(const std::string& display_name);
  // Raw echo: control bytes show as their PC glyphs, a line feed moves down
  // one row keeping the column, a full pane scrolls.
  void EchoOld(unsigned char c);
  void EchoNew(unsigned char c);
  void ShowNewVariable(const char* variable);

 private:
  UIWindow* banner_ = nullptr;
  UIWindow* old_pane_ = nullptr;
  UIWindow* new_pane_ = nullptr;
};
