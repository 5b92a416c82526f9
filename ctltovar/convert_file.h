// Converting display files: the text file and its ANSI twin of one base name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ConverterScreen;

enum class Outcome {
  kMissing,    // no such display file: skipped without a word
  kConverted,  // rewritten; the previous version is under the backup name
  kFailed,     // left exactly as it was; `reason` says why
};

struct FileResult {
  std::string display_name;  // upper case, as shown in the pane titles
  std::string backup_name;
  Outcome outcome = Outcome::kMissing;
  std::string reason;
};

// The base name of a command-line name: the name up to the first dot of its
// last path component ("WELCOME.ANS" and "welcome" both give the base of
// WELCOME.BBS and WELCOME.ANS; the dots of "..\DISPLAY\WELCOME" stay).
std::string BaseNameOf(std::string_view name);

// Converts base + ".BBS" (backup ".BB$"), then base + ".ANS" (backup ".AN$").
std::vector<FileResult> ConvertBothFiles(std::string_view name, ConverterScreen& screen);

// Rewrites one display file with its control codes replaced by @-variables,
// echoing the old and the new text into the panes. The new version is written
// completely beside the old one; only then does the old file become the
// backup (replacing an older backup) and the new one take the display name.
FileResult ConvertFile(const std::string& display_name, const std::string& backup_name,
                       ConverterScreen& screen);
