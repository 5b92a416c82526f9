// SYSDAT1.DAT, SYSDAT2.DAT and NODE.DAT as the installation writes them: the
// records an installation already has in the main directory (or the defaults
// where there are none) with the sysop's answers from the settings form. A
// field the sysop left as it was keeps its bytes, so installing over an
// installation changes only what the sysop edits.
#pragma once

#include <optional>
#include <string>

#include "install_state.h"
#include "records/records.h"

// The system files found in a main directory.
struct CurrentSystemFiles {
  std::optional<sysdat1> system;  // SYSDAT1.DAT's record, when the file holds it whole
  std::optional<sysdat2> paths;   // SYSDAT2.DAT's
  std::string nodes;              // NODE.DAT's bytes, when it holds node 1's whole record
};

// Reads what the main directory (a DOS path) holds; a missing or short file
// counts as none.
CurrentSystemFiles ReadCurrentSystemFiles(const std::string& main_dir);

// The settings form's starting values: those of the current files, the
// defaults where there are none.
BbsSettings CurrentSettings(const CurrentSystemFiles& current);

sysdat1 BuildSysdat1(const BbsSettings& settings, const std::optional<sysdat1>& current = {});
sysdat2 BuildSysdat2(const std::string& main_dir, const std::optional<sysdat2>& current = {});
// NODE.DAT: node 1's record, followed by the records of the further nodes
// the current file holds.
std::string BuildNodeFile(const BbsSettings& settings, const std::string& current_nodes = {});
