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

bool CheckMainDirectory(const sysdat2& paths, Report& report) {
  const std::optional<std::string> problem =
      installation::CheckMainDirectoryIsCurrent(TextOf(paths.maindir));
  if (!problem) return true;
  // One line, and nothing of a program that was about to write.
  std::string message = *problem;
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

std::optional<SystemFacts> CheckSystemFiles(Report& report) {
  SystemFacts facts;
  if (const std::optional<installation::ReleaseProblem> problem =
          installation::CheckRelease50(dos::CurrentDirectory())) {
    dos::ReportPrintf(stderr, "orvcheck: %s\n", problem->line.c_str());
    if (!problem->evidence.empty()) dos::ReportPrintf(stderr, "  (%s)\n", problem->evidence.c_str());
    return std::nullopt;
  }
  SharedFile sysdat1_file;
  if (sysdat1_file.Open(MainFile("SYSDAT1.DAT"), dos::kDenyNone) != OpenOutcome::kOpened ||
      sysdat1_file.Read(0, kSysRecordSize, reinterpret_cast<char*>(&facts.system)) !=
          ReadOutcome::kOk) {
    dos::ReportConverted(stderr,
                         "orvcheck: SYSDAT1.DAT is in use or cannot be read; try again later.\n");
    return std::nullopt;
  }
  WholeRecords(sysdat1_file, kSysRecordSize, "SYSDAT1.DAT", report);

  SharedFile sysdat2_file;
  if (!OpenForCheck(sysdat2_file, MainFile("SYSDAT2.DAT"), "SYSDAT2.DAT", dos::kDenyNone, report)) {
    if (!dos::Exists(MainFile("SYSDAT2.DAT"))) {
      report.Add({Severity::kError, "SYSDAT2.DAT", 0, "", "is missing", "", ""});
    }
    facts.main_directory_here = false;
    return facts;
  }
  if (WholeRecords(sysdat2_file, kSysRecordSize, "SYSDAT2.DAT", report) < 1) {
    facts.main_directory_here = false;
    return facts;
  }
  sysdat2 paths{};
  if (sysdat2_file.Read(0, kSysRecordSize, reinterpret_cast<char*>(&paths)) != ReadOutcome::kOk) {
    report.Add({Severity::kWarning, "SYSDAT2.DAT", 0, "", "could not be read, not checked", "", ""});
    facts.main_directory_here = false;
    return facts;
  }
  facts.main_directory_here = CheckMainDirectory(paths, report);
  return facts;
}
