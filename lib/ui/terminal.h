// The terminal back end on ncursesw: presents the cell screen at the top left
// of the terminal in the PC colours and code page 437 glyphs, reads PC key
// codes and mouse events, and always gives the terminal back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/backend.h"

namespace ui {

struct TerminalBackends {
  std::unique_ptr<Presenter> presenter;
  std::unique_ptr<InputSource> input;
};

// Takes over the terminal on stdin/stdout; on failure says why in error.
std::optional<TerminalBackends> OpenTerminal(std::string* error);

}  // namespace ui
