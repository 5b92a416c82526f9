// UP4XTO50: brings the data files of a release 4.x installation to release
// 5.0, which means message headers widened by the attachment field, file-area
// records widened to 1280 bytes, node 1's four menus with their doubled first field,
// and the data version in SYSDAT1.DAT. Run from the main BBS directory.
//
// Before anything is written the installation is checked: a release other
// than 4.x is refused (or, at 5.0, left alone). Every new file is written
// whole beside the old one and put in place under the journal
// MWORK\UP4XTO50.JNL, so that a run killed or interrupted at any point is
// finished by the next one, and no menu is ever converted twice; Ctrl-C puts
// every file back as it was. The data version is stamped last: an
// installation stamped 5.0 is converted whole.

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/conference_files.h"
#include "common/conversion_start.h"
#include "common/files.h"
#include "common/record_rewrite.h"
#include "common/screen_frame.h"
#include "data/message_base.h"
#include "data/records.h"
#include "data/release.h"
#include "dos/command_line.h"
#include "dos/run_report.h"
#include "dos/dos.h"
#include "dos/dostext.h"
#include "dos/interruption.h"
#include "menu.h"

namespace {

constexpr const char* kUsage =
    "Usage: up4xto50\n"
    "Converts the data files of an OrvBBS 4.x installation to release 5.0:\n"
    "message headers, file areas, node 1's menus and the data version.\n"
    "Run it in the main BBS directory. An installation already at release 5.0 is\n"
    "left alone; a run that was stopped or killed is finished by the next run.\n"
    "Exit status 0 when everything is converted, 1 when a problem was reported.\n";

constexpr convert::Converter kConverter{"up4xto50", DataRelease::k4x, DataRelease::k50};

using convert::PathIn;
using convert::Progress;

constexpr std::size_t kMenuLineChars = 255;

struct Paths {
  std::string bbs_dir;
  std::string mwork;
  std::string nwork;
  std::string sysdat1;
};

// Step 1: SYSDAT1.DAT must be readable and writable before anything else is
// changed; its version words are stamped only at the end (StampRelease50).
enum class SystemRecord {
  kMissing,  // no SYSDAT1.DAT: nothing to stamp
  kReady,
  kProblem,  // there, but not readable and writable: nothing is converted
};

SystemRecord CheckSystemRecord(const std::string& path, Progress& progress) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return SystemRecord::kMissing;
    progress.Report("Cannot open SYSDAT1.DAT for writing: %s; nothing converted.\n\n",
                    convert::SystemErrorText().c_str());
    return SystemRecord::kProblem;
  }
  progress.Print("1. Converting SYSDAT1.DAT.\n");
  sysdat1 record{};
  const bool read = ::pread(fd, &record, sizeof record, 0) == static_cast<ssize_t>(sizeof record);
  ::close(fd);
  if (!read) {
    progress.Report("    Cannot read SYSDAT1.DAT whole; nothing converted.\n\n");
    return SystemRecord::kProblem;
  }
  progress.Print("\n");
  return SystemRecord::kReady;
}

// The data version words become 5 and 0; every other byte stays. The record
// is replaced whole under the journal, like every other file, so that
// Ctrl-C can put it back too.
bool StampRelease50(const std::string& bbs_dir, convert::Journal& journal, Progress& progress) {
  constexpr const char* kUnit = "SYSDAT1.DAT";
  if (journal.Done(kUnit)) return true;
  convert::RecordRewrite job;
  job.dir = bbs_dir;
  job.name = "SYSDAT1.DAT";
  job.unit = kUnit;
  job.layout = "4.x";
  job.old_bytes = kSysRecordSize;
  job.new_bytes = kSysRecordSize;
  job.convert = [](const char* old_record, char* new_record) {
    sysdat1 record{};
    std::memcpy(&record, old_record, sizeof record);
    record.version_major = 5;
    record.version_minor = 0;
    std::memcpy(new_record, &record, sizeof record);
  };
  return convert::RewriteRecordFile(job, journal, progress) == convert::RewriteResult::kDone;
}

// Step 2, one conference: 158-byte headers to 239 bytes; false when it stopped.
bool ConvertConference(const std::string& mwork, std::int64_t conference,
                       convert::Journal& journal, Progress& progress) {
  const std::string unit = convert::ConferenceFiles::Unit(conference);
  const std::string ptr_name = ConferenceFileName(conference, "PTR");
  if (journal.Done(unit)) {
    progress.Print("        Already in the 5.0 layout.\n");
    return true;
  }
  switch (FindHeaderLayout(mwork, conference)) {
    case HeaderLayout::kMissing:
    case HeaderLayout::kEmpty: {
      progress.Print("        Empty message conference.\n");
      convert::ConferenceFiles files(mwork, conference, journal, progress);
      return files.CloseEmpty();
    }
    case HeaderLayout::k239:
      progress.Print("        Already in the 5.0 layout.\n");
      return true;
    case HeaderLayout::k140:
    case HeaderLayout::kUnknown:
      progress.Report("Conference %" PRId64 ": %s is not in the 4.x layout (not whole 158-byte"
                      " headers). It keeps its old files.\n",
                      conference, ptr_name.c_str());
      return false;
    case HeaderLayout::k158: break;
  }
  convert::RecordRewrite job;
  job.dir = mwork;
  job.name = ptr_name;
  job.unit = unit;
  job.layout = "4.x";
  job.old_bytes = kMessPtr30Size;
  job.new_bytes = kMessPtrSize;
  job.deletions = convert::ConferenceFiles::OldBackupOf(mwork, conference);
  job.convert = [](const char* old_header, char* new_header) {
    std::memcpy(new_header, old_header, kMessPtr30Size);
  };
  job.on_record = [&](std::int64_t j, std::int64_t headers) {
    progress.Print("        Converting %" PRId64 " of %" PRId64 " message pointers.\r", j, headers);
  };
  if (convert::RewriteRecordFile(job, journal, progress) != convert::RewriteResult::kDone) {
    return false;
  }
  progress.Print("\n");
  return true;
}

// Step 2: every conference's header file; false when a conference stopped.
bool ConvertMessageHeaders(const std::string& mwork, convert::Journal& journal,
                           Progress& progress) {
  const std::int64_t mconf_bytes = convert::FileLength(PathIn(mwork, "MCONF.DAT"));
  if (mconf_bytes < 0) return true;
  const std::int64_t conferences = mconf_bytes / static_cast<std::int64_t>(kMessConfSize);
  progress.Print("2. Converting message base.\n");
  for (std::int64_t i = 1; i <= conferences; ++i) {
    progress.Print("    Converting %" PRId64 " of %" PRId64 " message conferences.\n", i,
                   conferences);
    if (!ConvertConference(mwork, i, journal, progress)) {
      progress.Print("\n");
      return false;
    }
  }
  progress.Print("\n");
  return true;
}

// Step 3: every file-area record gains 768 zero bytes; false when FAREA.DAT
// could not be converted.
bool ConvertFileAreas(const std::string& mwork, convert::Journal& journal, Progress& progress) {
  constexpr const char* kUnit = "FAREA.DAT";
  if (journal.Done(kUnit) || FileAreaRecordSize(mwork) == kFareaSize) {
    progress.Print("3. FAREA.DAT is in the 5.0 layout already.\n\n");
    return true;
  }
  convert::RecordRewrite job;
  job.dir = mwork;
  job.name = "FAREA.DAT";
  job.unit = kUnit;
  job.layout = "4.x";
  job.old_bytes = kFareaOldSize;
  job.new_bytes = kFareaSize;
  job.convert = [](const char* old_area, char* new_area) {
    std::memcpy(new_area, old_area, kFareaOldSize);
  };
  bool announced = false;
  job.on_record = [&](std::int64_t k, std::int64_t areas) {
    if (!announced) progress.Print("3. Converting file areas.\n");
    announced = true;
    progress.Print("    Converting %" PRId64 " of %" PRId64 " file areas.\n", k, areas);
  };
  switch (convert::RewriteRecordFile(job, journal, progress)) {
    case convert::RewriteResult::kMissing: return true;
    case convert::RewriteResult::kStopped: return false;
    case convert::RewriteResult::kDone: break;
  }
  if (!announced) progress.Print("3. Converting file areas.\n");
  progress.Print("\n");
  return true;
}

// Step 4, one menu: written whole under a temporary name, which then takes
// the menu's name under the journal; false when it could not be converted.
bool ConvertMenu(const std::string& nwork, const char* name, convert::Journal& journal,
                 Progress& progress) {
  const std::string unit = std::string("menu ") + name;
  const std::string menu_path = PathIn(nwork, std::string(name) + ".MNU");
  if (journal.Done(unit)) {
    progress.Print("    %s.MNU is converted already.\n", name);
    return true;
  }
  dos::TextReader menu;
  if (!menu.Open(menu_path)) return true;
  std::vector<std::string> lines;  // the title first, line ends removed
  for (std::string line; menu.ReadLine(line, kMenuLineChars);) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  if (menu.Failed()) {
    progress.Report("    Cannot read %s.MNU whole; it is left as it was.\n", name);
    return false;
  }
  menu.Close();
  if (up4xto50::IsConvertedMenu(lines)) {
    progress.Print("    %s.MNU is in the 5.0 form already.\n", name);
    return true;
  }
  convert::RemoveStaleTemporariesOf(menu_path);
  convert::OutputFile converted;
  if (!converted.Create(menu_path)) {
    progress.Report("    Cannot create a new %s.MNU: %s; it is left as it was.\n", name,
                    converted.ErrorText().c_str());
    return false;
  }
  progress.Print("    Converting %s.MNU.\n", name);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The title line is copied as it is.
    const auto entry = i == 0 ? std::optional(lines[0]) : up4xto50::ConvertMenuEntry(lines[i]);
    if (entry) {
      converted.Write(entry->data(), entry->size());
      converted.Write("\r\n", 2);
    }
  }
  const auto give_up = [&](const std::string& problem) {
    converted.Abandon();
    if (!problem.empty()) {
      progress.Report("    %s; %s.MNU is left as it was.\n", problem.c_str(), name);
    }
    return false;
  };
  if (dos::InterruptionSignal() != 0) return give_up({});
  if (!converted.Prepare()) {
    return give_up("Cannot write " + converted.TemporaryPath() + ": " + converted.ErrorText());
  }
  std::string problem;
  if (!journal.PutInPlace(unit, {{converted, menu_path}}, {}, problem)) {
    if (journal.Done(unit)) {
      progress.Report("    %s; run UP4XTO50 again to finish.\n", problem.c_str());
      return false;
    }
    return give_up(problem);
  }
  return true;
}

// Step 4: node 1's menus; false when one could not be converted.
bool ConvertMenus(const std::string& nwork, convert::Journal& journal, Progress& progress) {
  progress.Print("4. Converting node 1's MNU files.\n");
  for (const char* name : {"MAIN", "MESSAGE", "FILES", "SYSOP"}) {
    if (!ConvertMenu(nwork, name, journal, progress)) return false;
  }
  progress.Print("\n");
  return true;
}

void ConvertInstallation(const Paths& paths, convert::Journal& journal, Progress& progress) {
  const SystemRecord system = CheckSystemRecord(paths.sysdat1, progress);
  if (system == SystemRecord::kProblem) return;
  const bool converted = ConvertMessageHeaders(paths.mwork, journal, progress) &&
                         ConvertFileAreas(paths.mwork, journal, progress) &&
                         ConvertMenus(paths.nwork, journal, progress);
  if (!converted) {
    if (dos::InterruptionSignal() == 0) {
      progress.Report("The later steps did not run and SYSDAT1.DAT keeps its data version:\n"
                      "run UP4XTO50 again once the problem above is solved.\n\n");
    }
    return;
  }
  if (system == SystemRecord::kReady) StampRelease50(paths.bbs_dir, journal, progress);
}

constexpr dos::ProgramInfo kProgram{"up4xto50", "5.0", kUsage};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  dos::CheckCommandLine(args, kProgram);
  convert::ScreenFrame screen("UP4XTO50 - OrvBBS (R) 4.X To 5.0 Conversion Program",
                              "Message headers, file areas, menus and data version");
  Progress& progress = screen.progress();
  dos::CatchInterruptions();

  const std::string bbs_dir = dos::CurrentDirectory();
  dos::ReportHeading(kProgram, args, bbs_dir);
  const Paths paths{bbs_dir, PathIn(bbs_dir, "MWORK"), PathIn(bbs_dir, "NWORK"),
                    PathIn(bbs_dir, "SYSDAT1.DAT")};
  dos::RunLock lock;
  convert::Journal journal(paths.mwork, "UP4XTO50");
  const auto start = convert::BeginConversion(kConverter, bbs_dir, lock, journal, progress);
  if (start && *start != convert::Start::kDone) ConvertInstallation(paths, journal, progress);
  const int status = start ? convert::EndConversion(kConverter, journal, progress) : 1;
  screen.Finish(status == 0);
  return status;
}
