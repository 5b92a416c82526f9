// The settings form: BBS name, sysop name, communications port and maximum
// baud rate. Tab / Enter / Down and Shift-Tab / Up move between the fields
// (the bottom row says so), Left and Right toggle port and baud rate, F10 (the
// only way out) keeps what is shown.
#pragma once

#include "install_state.h"

void RunSettingsForm(BbsSettings& settings);
