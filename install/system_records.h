// SYSDAT1.DAT and node 1's NODE.DAT of a new installation: the defaults with
// the sysop's answers from the settings form.
#pragma once

#include "data/records.h"
#include "install_state.h"

sysdat1 BuildSysdat1(const BbsSettings& settings);
noderec BuildNodeRecord(const BbsSettings& settings);
