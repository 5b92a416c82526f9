// ORVCHECK: checks a 5.0 installation and reports every inconsistency it
// finds, one line each; with --fix it repairs what can be repaired without
// losing anything. Runs in the main BBS directory. Without --fix it writes
// nothing and may run while nodes are on line.
//
// Exit status: 0 nothing found but notes (or everything found was fixed),
// 1 could not check (not an installation, another release, SYSDAT1.DAT
// unreadable, bad arguments, another --fix at work), 2 errors or warnings
// remain, 128 + the signal
// number when Ctrl-C or SIGTERM stopped --fix (the repair in hand is then
// either done or not begun).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "area_check.h"
#include "check_files.h"
#include "command_line.h"
#include "conference_check.h"
#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "dos/run_lock.h"
#include "dos/run_report.h"
#include "installation/installation.h"
#include "leftovers.h"
#include "messages/attachment_names.h"
#include "records/records.h"
#include "repair_batch.h"
#include "repairs.h"
#include "report.h"
#include "shared_file.h"
#include "system_check.h"
#include "user_check.h"

namespace {

constexpr int kStatusCannotCheck = 1;

// MCONF.DAT's whole records (none when it is missing), or nothing when it
// could not be read (reported).
std::optional<std::vector<messconf>> ReadConferences(
    const installation::Installation& installation, Report& report) {
  std::vector<messconf> conferences;
  SharedFile file;
  const CheckedFile mconf = WorkFile(installation, "MCONF.DAT");
  if (!OpenForCheck(file, mconf, dos::kDenyNone, report)) {
    if (dos::Exists(mconf.host())) return std::nullopt;
    return conferences;
  }
  const std::int64_t count = WholeRecords(file, kMessConfSize, mconf, report);
  conferences.resize(static_cast<std::size_t>(count));
  if (count > 0 && file.Read(0, static_cast<std::size_t>(count) * kMessConfSize,
                             reinterpret_cast<char*>(conferences.data())) != ReadOutcome::kOk) {
    ReportUnread(report, mconf.label(), ReadOutcome::kInUse);
    return std::nullopt;
  }
  return conferences;
}

// Checks one conference; its largest message number (0 when it has none),
// or nothing when its files could not be read.
std::optional<std::int32_t> CheckOneConference(const installation::Installation& installation,
                                               std::int64_t conference, const messconf& record,
                                               std::set<std::string>& attachments, Report& report) {
  SharedFile files[3];
  ByteSource* sources[3] = {nullptr, nullptr, nullptr};
  const char* const extensions[3] = {"PTR", "IDX", "TXT"};
  for (int i = 0; i < 3; ++i) {
    const CheckedFile checked =
        WorkFile(installation, msgbase::ConferenceFileName(conference, extensions[i]));
    if (OpenForCheck(files[i], checked, dos::kDenyNone, report)) {
      sources[i] = &files[i];
    } else if (dos::Exists(checked.host())) {
      return std::nullopt;  // in use or unreadable: reported, not checked
    }
  }
  ConferenceInput input;
  input.conference = conference;
  input.record = record;
  input.headers = sources[0];
  input.index = sources[1];
  input.texts = sources[2];
  input.attachment_exists = [&](std::string_view name) {
    if (!msgbase::IsAttachmentName(name)) return false;
    std::error_code error;
    const auto status = std::filesystem::status(installation.WorkFile(name), error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
  };
  input.attachment_named = [&](std::string_view name) { attachments.emplace(name); };
  const ConferenceFacts facts = CheckConference(input, report);
  if (!facts.read_completely) return std::nullopt;
  return facts.largest_number;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const dos::ProgramInfo program{"orvcheck", "5.0", kUsageText};
  dos::CheckCommandLine(args, program, IsCheckArgument);
  const CheckOptions options = ParseCheckArguments(args);
  if (options.json) dos::WriteInterruptedLineToStderr();
  dos::NoteInterruptions();
  installation::Installation installation = installation::Installation::InCurrentDirectory();
  Report report(options.json ? OutputFormat::kJson : OutputFormat::kText, options.fix, stdout,
                options.quiet);
  // JSON Lines hold findings and the summary only.
  if (!options.json) report.Heading(dos::RunHeading(program, args, installation.main_dir()));

  // The system files decide whether there is anything to check.
  const std::optional<SystemFacts> system = CheckSystemFiles(installation, report);
  if (!system) return kStatusCannotCheck;

  // One writer at a time on the installation; Ctrl-C and SIGTERM stop --fix
  // between two repairs.
  dos::RunLock lock;
  const std::string& mwork = installation.work_dir();
  if (options.fix) {
    if (lock.Take(mwork) == dos::RunLock::Result::kHeld) {
      dos::ReportConverted(stderr, dos::RunLockHeldLine(mwork) + "\n");
      return kStatusCannotCheck;
    }
    dos::CatchInterruptions();
  }

  // What interrupted runs left; repairs prepared by a killed --fix are put
  // in place and a killed post of orvmsg is taken back before anything is
  // checked.
  if (options.fix) {
    std::string error;
    if (!FinishInterruptedRepairs(installation, report, error)) {
      dos::ReportConverted(stderr,
                           ("orvcheck: the repairs of an interrupted run cannot be put in place: " +
                            error + ".\n"));
      return kStatusCannotCheck;
    }
    TakeBackUnfinishedPost(installation, report);
  } else if (RepairJournalExists(installation)) {
    report.Add({Severity::kError, WorkLabel("ORVCHECK.JNL"), 0, "",
                "an interrupted orvcheck --fix is not finished", "finish it", "journal"});
  }
  const std::set<std::int64_t> unfinished_pack = CheckPackJournal(installation, report);
  CheckPackLeftovers(installation, report);
  if (!options.fix) CheckPostJournal(installation, report);
  CheckRepairBackups(installation, report);
  const std::set<std::string> journaled = JournalTemporaries(installation);
  CheckStaleTemporaries(installation, journaled, report);

  // The message base, conference by conference.
  const std::optional<std::vector<messconf>> mconf = ReadConferences(installation, report);
  const std::vector<messconf> conferences = mconf.value_or(std::vector<messconf>{});
  const auto count = static_cast<std::int64_t>(conferences.size());
  std::int64_t first = 1;
  std::int64_t last = count;
  if (options.range) {
    if (options.last > count) {
      dos::ReportPrintf(stderr, "orvcheck: there is no conference %lld; MCONF.DAT holds %lld.\n",
                        static_cast<long long>(options.last), static_cast<long long>(count));
      return kStatusCannotCheck;
    }
    first = options.first;
    last = options.last;
  }
  if (mconf && WorkFileExists(installation, "MCONF.DAT")) {
    CheckStrayConferenceFiles(installation, count, report);
  }
  // Each conference's `highest` as repaired: raised to its largest number,
  // and never below 0.
  std::vector<std::int64_t> highest(conferences.size());
  for (std::int64_t c = 1; c <= count; ++c) {
    highest[c - 1] = std::max<std::int64_t>(conferences[c - 1].highest, 0);
  }
  std::set<std::string> attachments;
  bool every_header_read = mconf.has_value() && !options.range;
  for (std::int64_t c = first; c <= last; ++c) {
    // An unfinished pack's files are half swapped; orvpack finishes them.
    const std::optional<std::int32_t> largest =
        unfinished_pack.contains(c)
            ? std::nullopt
            : CheckOneConference(installation, c, conferences[c - 1], attachments, report);
    every_header_read = every_header_read && largest.has_value();
    if (largest) highest[c - 1] = std::max<std::int64_t>(highest[c - 1], *largest);
  }

  // File areas and users.
  const std::int64_t areas =
      CheckFileAreas(installation, system->main_directory_here, dos::kDenyNone, report);
  CheckUserFiles(installation, {system->system.aliases != 0, count, areas, highest, dos::kDenyNone},
                 report);
  if (every_header_read) CheckUnnamedAttachments(installation, attachments, report);

  if (options.fix) {
    const std::vector<std::function<void()>> repairs = {
        [&] { RemoveStaleTemporaryFiles(installation, journaled, report); },
        [&] { RepairRecordFileTail(installation, MainFile(installation, "SYSDAT1.DAT"),
                                   kSysRecordSize, report); },
        [&] { RepairRecordFileTail(installation, MainFile(installation, "SYSDAT2.DAT"),
                                   kSysRecordSize, report); },
        [&] { RepairConferences(installation, first, last, report); },
        [&] { RepairConferenceFile(installation, highest, report); },
        [&] { RepairUserFiles(installation, count, areas, highest, report); },
        [&] { RepairRecordFileTail(installation, WorkFile(installation, "FAREA.DAT"), kFareaSize,
                                   report); },
    };
    for (const auto& repair : repairs) {
      if (dos::InterruptionSignal() != 0) break;
      repair();
    }
  }

  report.Summary();
  if (dos::InterruptionSignal() != 0) {
    dos::EndInterrupted("while repairing: what was not yet repaired is as it was.");
  }
  return report.ExitStatus();
}
