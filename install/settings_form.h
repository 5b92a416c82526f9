// The settings form: BBS name, sysop name, communications port and maximum
// baud rate. Tab / Enter and Shift-Tab move between the fields, the arrows
// toggle port and baud rate, F10 (the only way out) keeps what is shown.
#pragma once

#include "install_state.h"

void RunSettingsForm(BbsSettings& settings);
