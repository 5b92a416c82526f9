// Display files (DISPLAY/*.BBS, *.ANS) and the menu files of node 1
// (NWORK/*.MNU); the distribution carries some of the same files.
#pragma once

#include <string>
#include <string_view>

#include "installation.h"
#include "options.h"

// The DOS text of a display file by name ("WELCOME.BBS", "LCHAT.BBS", ...).
std::string DisplayText(std::string_view name);
// The DOS text of a menu file ("MAIN", "MESSAGE", "FILES", "SYSOP") in the
// entry form of 5.0 ("X,X,rest") or of the releases before ("X,rest").
std::string MenuText(std::string_view menu, bool release50);

// The menus, in the order UP4XTO50 converts them.
inline constexpr std::string_view kMenus[] = {"MAIN", "MESSAGE", "FILES", "SYSOP"};

// Writes DISPLAY's files; returns how many.
int WriteDisplayFiles(const Installation& installation);
// Writes NWORK's four menus.
void WriteMenus(const Installation& installation, Release release);
