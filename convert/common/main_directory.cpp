/*
 * Compares the main directory stored in SYSDAT2.DAT with the installation's own, and lets the run
 * go on when none is stored.
 */
#include "common/main_directory.h"

#include "common/files.h"
#include "installation/main_directory.h"
#include "records/records.h"
#include "records/text.h"

namespace convert {

bool MainDirectoryIsHere(installation::Installation& installation, Progress& progress) {
  InputFile file;
  sysdat2 record{};
  if (!file.Open(installation.MainFile("SYSDAT2.DAT"))) return true;
  // Unlike a file that does not open, one too short for its record stops the run.
  if (!file.Read(&record, sizeof record)) {
    progress.Report("Cannot read SYSDAT2.DAT whole; nothing was changed.\n");
    return false;
  }
  const std::string stored(TextOf(record.maindir));
  if (stored.empty()) return true;
  const auto mismatch = installation::CheckMainDirectoryIsCurrent(stored, installation);
  if (!mismatch) return true;
  progress.Report("%s\n", mismatch->c_str());
  return false;
}

}  // namespace convert
