// LISTBIN: builds MWORK\FILES.BIN from the file lists of all file areas.
//
// Run in the main BBS directory. SYSDAT2.DAT names the main directory (as a
// DOS path, drive letters mapped through ORVBBS_DRIVE_<letter>); FAREA.DAT
// below it names each area's list file. Every list line becomes a 78-byte
// record of FILES.BIN, and a table of line counts per area stands in front.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dos/command_line.h"
#include "dos/console_text.h"
#include "dos/dos.h"
#include "dos/dostext.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "dos/run_lock.h"
#include "dos/run_report.h"
#include "dos/shared_reader.h"
#include "files_bin.h"
#include "installation/installation.h"
#include "installation/main_directory.h"
#include "installation/release.h"
#include "records/records.h"
#include "records/text.h"

namespace {

constexpr const char* kUsage =
    "LISTBIN - OrvBBS (R) FILES.BIN Generator\n"
    "\n"
    "Usage: listbin\n"
    "\n"
    "Run in the main BBS directory. Reads the main directory from SYSDAT2.DAT and\n"
    "the file areas from MWORK\\FAREA.DAT, and writes the lines of every area's\n"
    "file list to MWORK\\FILES.BIN. Drive letters in those paths map to host\n"
    "directories through ORVBBS_DRIVE_<letter> (e.g. ORVBBS_DRIVE_C=/srv/dos/c).\n"
    "Exit status 0 when FILES.BIN was written, 2 when it was written without the\n"
    "areas whose file lists could not be opened or read whole (named on stderr),\n"
    "1 after an error, 130 (Ctrl-C) or 143 (SIGTERM) when stopped; FILES.BIN is\n"
    "then left as it was.\n";

// Lines are read in pieces of at most this many characters, as the BBS does.
constexpr std::size_t kMaxLineChars = 255;
// The count table holds 16-bit words, and the BBS indexes it with a signed one.
constexpr std::int64_t kMaxAreas = 32767;
constexpr std::uint32_t kMaxLinesPerArea = 65535;

// The console: area names in the user's character set, and the running
// "Files Found" count as one final line per area where stdout is no terminal.
dos::ConsoleText console(stdout);

[[noreturn]] void Fatal(std::string_view message) {
  console.Finish();
  dos::EndFatal(dos::ToOutputCharset(std::string(message) + "\n\n"));
}

// A fatal error once FILES.BIN is being built: the previous FILES.BIN stays.
[[noreturn]] void Abandon(FilesBinWriter& files_bin, std::string_view message) {
  files_bin.Abandon();
  Fatal(message);
}

// Ctrl-C or SIGTERM while FILES.BIN is being built: the new one goes, the
// previous one stays.
[[noreturn]] void EndInterrupted(FilesBinWriter& files_bin) {
  files_bin.Abandon();
  console.Finish();
  dos::EndInterrupted("while building FILES.BIN: FILES.BIN is as it was.");
}

sysdat2 ReadSysdat2(const installation::Installation& installation) {
  dos::SharedReader file;
  const dos::Error error =
      file.Open(installation.MainFile("SYSDAT2.DAT"), dos::kDenyNone, dos::kWaitForNodes).error;
  if (error == dos::Error::kNotFound) {
    Fatal("Unable to open SYSDAT2.DAT!\nNo OrvBBS installation in " + installation.main_dir() +
          "; run listbin in the main BBS directory (the one that holds SYSDAT2.DAT and MWORK).");
  }
  if (error != dos::Error::kNone) Fatal("Unable to open SYSDAT2.DAT!");
  sysdat2 record{};
  if (file.ReadAt(0, &record, sizeof record) != dos::ReadStatus::kOk) {
    Fatal("Error reading SYSDAT2.DAT!");
  }
  return record;
}

enum class AreaOutcome { kCopied, kNoList, kCutShort, kTooManyLines, kInterrupted };

struct AreaResult {
  AreaOutcome outcome = AreaOutcome::kCopied;
  std::uint32_t lines = 0;
};

// A problem goes to stderr and into the report on stdout; where both are the
// same terminal, it is shown once.
void ReportProblem(const std::string& report_line, const std::string& error_line) {
  static const bool same_terminal = [] {
    struct stat out {}, err {};
    return ::isatty(STDOUT_FILENO) && ::isatty(STDERR_FILENO) &&
           ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
  }();
  if (!same_terminal) console.Write(report_line);
  console.Finish();
  std::fflush(stdout);
  dos::ReportText(stderr, error_line);
}

// Says, in the report and on stderr, that area `number`'s list could not be
// opened and the area has no lines in FILES.BIN.
void ReportMissingList(std::size_t number, const farea& area, const dos::Resolved& list,
                       int error_number) {
  const std::string why = list.error == dos::Error::kBadDrive ? list.message
                          : error_number == ENOENT             ? "not found"
                                                               : std::strerror(error_number);
  const std::string path(TextOf(area.listpath));
  ReportProblem("File list " + path + ": " + why + "\n",
                "File area " + std::to_string(number) + " (" + std::string(TextOf(area.name)) +
                    "): file list " + path + ": " + why + "; the area has no lines in FILES.BIN.\n");
}

// Copies area `number`'s list, line by line, into FILES.BIN. A list that
// cannot be opened gives no records and count 0 (kNoList, reported).
AreaResult CopyAreaList(const installation::Installation& installation, std::size_t number,
                        const farea& area, FilesBinWriter& files_bin) {
  console.Write("Processing file area: " + std::string(TextOf(area.name)) + "\n");
  console.Write("Files Found: 0\r");

  AreaResult result;
  const dos::Resolved list = installation.Resolve(TextOf(area.listpath));
  dos::TextReader reader;
  if (list.error != dos::Error::kNone || !reader.Open(list.host)) {
    const int error_number = list.error == dos::Error::kNone ? errno : ENOENT;
    console.Write("\n");
    ReportMissingList(number, area, list, error_number);
    result.outcome = AreaOutcome::kNoList;
    return result;
  }

  std::uint32_t files = 0;
  std::string line;
  while (reader.ReadLine(line, kMaxLineChars)) {
    if (dos::InterruptionSignal() != 0) {
      console.Write("\n");
      result.outcome = AreaOutcome::kInterrupted;
      return result;
    }
    if (line.back() == '\n') line.pop_back();
    // The line is a C string to the BBS: a NUL byte ends it.
    const std::string_view text(line.c_str());
    if (text.empty() || text.front() != ' ') {
      ++files;
      console.Write("Files Found: " + std::to_string(files) + "\r");
    }
    if (result.lines == kMaxLinesPerArea) {
      console.Write("\n");
      result.outcome = AreaOutcome::kTooManyLines;
      return result;
    }
    files_bin.WriteRecord(text);
    ++result.lines;
  }
  console.Write("\n");
  if (reader.Failed()) {
    const std::string problem = "file list " + std::string(TextOf(area.listpath)) +
                                ": cannot be read whole; the rest of the list is left out";
    ReportProblem("F" + problem.substr(1) + "\n", "File area " + std::to_string(number) + " (" +
                                                     std::string(TextOf(area.name)) + "): " +
                                                     problem + ".\n");
    result.outcome = AreaOutcome::kCutShort;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const dos::ProgramInfo program{"listbin", "5.0", kUsage};
  dos::CheckCommandLine(args, program);
  dos::NoteInterruptions();
  installation::Installation installation = installation::Installation::InCurrentDirectory();
  dos::ReportHeading(program, args, installation.main_dir());

  console.Write("LISTBIN - OrvBBS (R) FILES.BIN Generator\n");
  console.Write("Builds MWORK\\FILES.BIN from the file lists of the file areas\n\n");

  // The main directory as stored, with its trailing backslash.
  const sysdat2 paths = ReadSysdat2(installation);
  const std::string main_dir(TextOf(paths.maindir));
  // FILES.BIN is written into the installation LISTBIN runs in, or nowhere.
  if (const auto mismatch = installation::CheckMainDirectoryIsCurrent(main_dir, installation)) {
    Fatal(*mismatch);
  }
  // Only release 5.0 files are read as 5.0 records.
  if (const auto problem = installation::CheckRelease50(installation)) {
    Fatal(problem->line + "\n" + problem->evidence + ".");
  }

  // One writer at a time on the installation: LISTBIN runs from cron, so it
  // waits for the other one. (Should the lock be unavailable, two runs still
  // cannot mix their files: each builds its own temporary file.)
  dos::RunLock one_writer;
  dos::CatchInterruptions();
  if (!one_writer.TakeWaiting(installation.work_dir())) {
    dos::EndInterrupted("before building FILES.BIN: FILES.BIN is as it was.");
  }
  dos::RemoveStaleTemporaries(installation.work_dir(), "FILES.BIN");

  // FAREA.DAT first: when it is missing, FILES.BIN stays as it was.
  dos::SharedReader farea_file;
  if (farea_file.Open(installation.WorkFile("FAREA.DAT"), dos::kDenyNone, dos::kWaitForNodes)
          .error != dos::Error::kNone) {
    Fatal("Unable to open FAREA.DAT!");
  }
  const std::int64_t area_count = farea_file.size_bytes() / kFareaSize;
  if (area_count > kMaxAreas) {
    Fatal("FAREA.DAT has " + std::to_string(area_count) +
          " file areas, more than FILES.BIN can count (" + std::to_string(kMaxAreas) +
          "). FILES.BIN was left unchanged.");
  }
  std::vector<std::uint16_t> line_counts;
  try {
    line_counts.assign(static_cast<std::size_t>(area_count), 0);
  } catch (const std::bad_alloc&) {
    Fatal("Unable to allocate enough memory!");
  }

  // FILES.BIN is built under a temporary name, its count table reserved now
  // and written once every list is copied.
  FilesBinWriter files_bin;
  if (!files_bin.Create(installation.WorkFile("FILES.BIN"), line_counts.size())) {
    Fatal("Unable to open FILES.BIN!");
  }

  std::int64_t areas_without_list = 0;
  std::int64_t areas_cut_short = 0;
  for (std::size_t k = 0; k < line_counts.size(); ++k) {
    farea area{};
    if (farea_file.ReadAt(static_cast<std::int64_t>(k) * kFareaSize, &area, sizeof area) !=
        dos::ReadStatus::kOk) {
      Abandon(files_bin, "Error reading FAREA.DAT!");
    }
    const AreaResult result = CopyAreaList(installation, k + 1, area, files_bin);
    if (result.outcome == AreaOutcome::kNoList) ++areas_without_list;
    if (result.outcome == AreaOutcome::kCutShort) ++areas_cut_short;
    if (result.outcome == AreaOutcome::kInterrupted) EndInterrupted(files_bin);
    if (result.outcome == AreaOutcome::kTooManyLines) {
      Abandon(files_bin, "File area " + std::to_string(k + 1) + " (" +
                             std::string(TextOf(area.name)) + ") has more than " +
                             std::to_string(kMaxLinesPerArea) +
                             " list lines, more than FILES.BIN can count. "
                             "FILES.BIN was left unchanged.");
    }
    if (files_bin.Failed()) {
      Abandon(files_bin, "Error writing FILES.BIN: " + files_bin.ErrorText() +
                             ". FILES.BIN was left unchanged.");
    }
    line_counts[k] = static_cast<std::uint16_t>(result.lines);
  }

  if (dos::InterruptionSignal() != 0) EndInterrupted(files_bin);
  if (!files_bin.Commit(line_counts)) {
    Fatal("Error writing FILES.BIN: " + files_bin.ErrorText() + ". FILES.BIN was left unchanged.");
  }
  if (areas_without_list == 0 && areas_cut_short == 0) return 0;
  std::string summary;
  if (areas_without_list > 0) {
    summary += "FILES.BIN written without " + std::to_string(areas_without_list) +
               (areas_without_list == 1 ? " area: its file list could not be opened.\n"
                                        : " areas: their file lists could not be opened.\n");
  }
  if (areas_cut_short > 0) {
    summary += "FILES.BIN written with " + std::to_string(areas_cut_short) +
               (areas_cut_short == 1 ? " area cut short: its file list could not be read whole.\n"
                                     : " areas cut short: their file lists could not be read"
                                       " whole.\n");
  }
  ReportProblem(summary, summary);
  return 2;
}
