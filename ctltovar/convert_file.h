// Converting display files: the text file and its ANSI twin of one base name.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dos/dostext.h"
#include "dos/interruption.h"

class ConverterScreen;

enum class Outcome {
  kMissing,    // no such display file: skipped without a word
  kUnchanged,  // holds no control code (converted before): left as it is, with its backup
  kConverted,  // rewritten; the previous version is under the backup name (a `reason`
               // says what may yet be lost)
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

// Whether base + ".BBS" or base + ".ANS" is there to be converted.
bool HasDisplayFile(const std::string& base);
// The host directory that holds the display files of a base name.
std::string HostDirectoryOf(const std::string& base);

// Rewrites display files with their control codes replaced by @-variables,
// echoing the old and the new text into the panes. A file without control
// codes is left as it is: converting it would change nothing but its line
// ends, and would replace its backup (the original) with converted text. So a
// second run, or a run after an interrupted one, converts exactly what is
// left. Each new version is written completely beside the old one; only once
// it is safely on the disk does the old file become the backup (replacing an
// older backup) and the new one take the display name. The disk is synced
// once for a batch of files rather than once per file, so that thousands of
// files take seconds.
//
// Once an interruption has been noted (dos::InterruptionSignal), nothing more
// is converted or put in place, and the files of the batch not yet in place
// stay as they were.
class Converter {
 public:
  using Reporter = std::function<void(const FileResult&)>;
  Converter(ConverterScreen& screen, Reporter report) : screen_(screen), report_(report) {}
  ~Converter() { Finish(); }

  // Converts base + ".BBS" (backup ".BB$"), then base + ".ANS" (backup ".AN$").
  // A file already converted in this run is passed over.
  void ConvertBothFiles(const std::string& base);
  // Puts every converted file still waiting in place and reports it.
  void Finish();

 private:
  struct Pending {
    FileResult result;
    std::string target_host;
    std::string backup_host;
    std::unique_ptr<dos::TextWriter> writer;
  };

  void ConvertFile(const std::string& display_name, const std::string& backup_name);
  // Whether the text part of a file holds a byte of the conversion table;
  // nothing when it cannot be read (errno set).
  std::optional<bool> HoldsControlCode(const std::string& host_path);
  static bool Interrupted() { return dos::InterruptionSignal() != 0; }

  ConverterScreen& screen_;
  Reporter report_;
  dos::TextReader reader_;                   // one read buffer for every file
  std::unordered_set<std::string> seen_hosts_;  // display files met in this run
  std::vector<Pending> pending_;
};
