/*
 * Checks in turn that the installation is a 5.0 one, that SYSDAT1.DAT can be read and that
 * SYSDAT2.DAT names the current directory. Trouble in the first two steps goes to stderr and
 * leaves the caller without facts. Trouble with SYSDAT2.DAT only clears a flag in the facts, so
 * the caller still gets the system record read before it.
 */
#include "system_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "check_files.h"
#include "dos/dos.h"
#include "dos/run_report.h"
#include "installation/main_directory.h"
#include "installation/release.h"
#include "records/text.h"
#include "shared_file.h"

namespace {

bool CheckMainDirectory(const sysdat2& paths, installation::Installation& installation,
                        Report& report) {
  const std::optional<std::string> problem =
      installation::CheckMainDirectoryIsCurrent(TextOf(paths.maindir), installation);
  if (!problem) return true;
  // One line, and nothing of a program that was about to write.
  std::string message = *problem;
  // The line breaks go first, so that the phrase searched for below is found even where it was
  // wrapped. "A; nothing was changed. B" then becomes "A. B".
  std::replace(message.begin(), message.end(), '\n', ' ');
  const std::string_view unchanged = "; nothing was changed.";
  if (const std::size_t at = message.find(unchanged); at != std::string::npos) {
    message = message.substr(0, at) + "." + message.substr(at + unchanged.size());
  }
  report.Add({Severity::kError, "SYSDAT2.DAT", 1, "maindir",
              message + " File list paths are not checked.", "", ""});
  return false;
}

}  // namespace

std::optional<SystemFacts> CheckSystemFiles(installation::Installation& installation,
                                            Report& report) {
  SystemFacts facts;
  if (const std::optional<installation::ReleaseProblem> problem =
          installation::CheckRelease50(installation)) {
    dos::ReportPrintf(stderr, "orvcheck: %s\n", problem->line.c_str());
    if (!problem->evidence.empty()) dos::ReportPrintf(stderr, "  (%s)\n", problem->evidence.c_str());
    return std::nullopt;
  }
  const CheckedFile sysdat1_dat = MainFile(installation, "SYSDAT1.DAT");
  SharedFile sysdat1_file;
  // The record is read straight into `facts`, and only once the open has succeeded. Without it
  // there are no facts to hand back, hence the empty result.
  if (sysdat1_file.Open(sysdat1_dat.host(), dos::kDenyNone) != OpenOutcome::kOpened ||
      sysdat1_file.Read(0, kSysRecordSize, reinterpret_cast<char*>(&facts.system)) !=
          ReadOutcome::kOk) {
    dos::ReportConverted(stderr,
                         "orvcheck: SYSDAT1.DAT is in use or cannot be read; try again later.\n");
    return std::nullopt;
  }
  WholeRecords(sysdat1_file, kSysRecordSize, sysdat1_dat, report);

  const CheckedFile sysdat2_dat = MainFile(installation, "SYSDAT2.DAT");
  SharedFile sysdat2_file;
  if (!OpenForCheck(sysdat2_file, sysdat2_dat, dos::kDenyNone, report)) {
    // An open can also fail on a file that is there, so its absence is asked for separately before
    // it is called missing.
    if (!dos::Exists(sysdat2_dat.host())) {
      report.Add({Severity::kError, sysdat2_dat.label(), 0, "", "is missing", "", ""});
    }
    facts.main_directory_here = false;
    return facts;
  }
  // Less than one whole record holds no complete main directory to compare.
  if (WholeRecords(sysdat2_file, kSysRecordSize, sysdat2_dat, report) < 1) {
    facts.main_directory_here = false;
    return facts;
  }
  sysdat2 paths{};
  if (sysdat2_file.Read(0, kSysRecordSize, reinterpret_cast<char*>(&paths)) != ReadOutcome::kOk) {
    report.Add({Severity::kWarning, sysdat2_dat.label(), 0, "", "could not be read, not checked",
                "", ""});
    facts.main_directory_here = false;
    return facts;
  }
  facts.main_directory_here = CheckMainDirectory(paths, installation, report);
  return facts;
}
