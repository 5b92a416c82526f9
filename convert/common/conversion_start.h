// The start of every converter run, before its first write: is there an
// installation here, is no other conversion working on it, did an earlier
// run leave work unfinished, and is the data in the release this converter
// takes. Everything that stops the run is reported as one line, with
// nothing changed.
#pragma once

#include <optional>
#include <string>

#include "common/journal.h"
#include "common/progress.h"
#include "dos/run_lock.h"
#include "installation/release.h"

namespace convert {

struct Converter {
  const char* program;  // "up4xto50": the command, also in messages
  installation::DataRelease source;  // the release it converts
  installation::DataRelease target;  // the release it produces
};

enum class Start {
  kFresh,   // convert (some parts may be converted already)
  kResume,  // an earlier run's journal was found and its commits finished
  kDone,    // already converted: nothing to do
};

// Takes the installation's run lock (`lock`) for the run. Reports why and
// returns nothing when the run must end with status 1.
std::optional<Start> BeginConversion(const Converter& converter,
                                     const installation::Installation& installation,
                                     dos::RunLock& lock, Journal& journal,
                                     Progress& progress);

// The last words of a run: the journal is removed when everything is done;
// an interrupted run puts every file back as it was, says so on stderr and
// ends the program (dos::EndInterrupted: status 130 for Ctrl-C, 143 for
// SIGTERM); otherwise what stopped the run is said. Returns the exit status.
int EndConversion(const Converter& converter, Journal& journal, Progress& progress);

}  // namespace convert
