#include "system_check.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "check_files.h"
#include "dos/dos.h"
#include "data/text.h"
#include "shared_file.h"

namespace {

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool CheckMainDirectory(const sysdat2& paths, Report& report) {
  const std::string stored(TextOf(paths.maindir));
  const dos::Resolved resolved = dos::ResolvePath(stored);
  if (resolved.error == dos::Error::kNone &&
      SameDirectory(resolved.host, dos::CurrentDirectory())) {
    return true;
  }
  std::string message = "the main directory " + stored;
  if (resolved.error == dos::Error::kBadDrive) {
    message += " cannot be found: " + resolved.message;
  } else {
    message += " is not the current directory " + dos::CurrentDirectory();
    if (resolved.error == dos::Error::kNone) message += " (it is " + resolved.host + ")";
  }
  report.Add({Severity::kError, "SYSDAT2.DAT", 1, "maindir",
              message + "; file list paths are not checked", "", ""});
  return false;
}

}  // namespace

std::optional<SystemFacts> CheckSystemFiles(Report& report) {
  SystemFacts facts;
  SharedFile sysdat1_file;
  switch (sysdat1_file.Open(MainFile("SYSDAT1.DAT"), dos::kDenyNone)) {
    case OpenOutcome::kOpened:
      break;
    case OpenOutcome::kMissing:
      std::fputs("orvcheck: SYSDAT1.DAT not found: this is not the main BBS directory.\n", stderr);
      return std::nullopt;
    case OpenOutcome::kInUse:
      std::fputs("orvcheck: SYSDAT1.DAT is in use; try again later.\n", stderr);
      return std::nullopt;
    case OpenOutcome::kUnreadable:
      std::fputs("orvcheck: SYSDAT1.DAT cannot be read.\n", stderr);
      return std::nullopt;
  }
  if (sysdat1_file.size_bytes() < static_cast<std::int64_t>(kSysRecordSize) ||
      sysdat1_file.Read(0, kSysRecordSize, reinterpret_cast<char*>(&facts.system)) !=
          ReadOutcome::kOk) {
    std::fputs("orvcheck: SYSDAT1.DAT is not whole; it cannot be checked.\n", stderr);
    return std::nullopt;
  }
  if (facts.system.version_major != 5 || facts.system.version_minor != 0) {
    std::fprintf(stderr,
                 "orvcheck: this installation's data is release %d.%d, not 5.0; convert it "
                 "first.\n",
                 facts.system.version_major, facts.system.version_minor);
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
