// The first screen of the installer: the directories it will create, where
// they land on the host, and the choice to edit, abort or start.
#pragma once

#include "install_state.h"
#include "ui/ui.h"

enum class DirectoryChoice { kInstall, kAbort };

// Shows the directory screen in the main window until the sysop starts the
// installation (confirming an existing main directory) or aborts with Esc.
// F10 edits the main directory. Enter does nothing while the main directory
// has no host directory to go to (the screen says why).
DirectoryChoice RunDirectoryScreen(UIWindow* main_window, InstallPaths& paths);
