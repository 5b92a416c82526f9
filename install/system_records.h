// The first system records of a new installation: SYSDAT1.DAT, SYSDAT2.DAT
// and node 1's NODE.DAT, built from the defaults and the sysop's answers.
#pragma once

#include <string>

#include "data/records.h"
#include "install_state.h"

sysdat1 BuildSysdat1(const BbsSettings& settings);
// The main directory (DOS form) followed by one backslash.
sysdat2 BuildSysdat2(const std::string& main_dir);
noderec BuildNodeRecord(const BbsSettings& settings);
