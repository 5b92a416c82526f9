// ORVPACK, the message base packer: removes deleted, expired and (with /P)
// received private messages from every conference of MCONF.DAT or from the
// range given with /C, compacts each conference's header, index and text
// files, and with /R renumbers the messages and resets the last-read
// pointers. Runs in the main BBS directory, while nodes may be on line.
// --dry-run reports what a pack would do and changes nothing.
//
// Exit status: 0 after a complete run, 1 after a fatal message, 2 when one
// or more conferences could not be packed and were left as they were (also
// when MCONF.DAT stays in use by another program and nothing was packed),
// 128 + the signal number when Ctrl-C, SIGTERM or SIGHUP stopped the run,
// also while it waited for a file another program holds (the conference in
// hand is then as it was, or finished by the next run once its new files
// are in place).
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "conference_names.h"
#include "conference_packer.h"
#include "copy_file.h"
#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "dos/run_lock.h"
#include "dos/shared_stream.h"
#include "dry_run.h"
#include "host_files.h"
#include "installation/installation.h"
#include "installation/release.h"
#include "installation_files.h"
#include "message_rules.h"
#include "messages/post_journal.h"
#include "pack_batch.h"
#include "pack_commit.h"
#include "packer_screen.h"
#include "records/text.h"
#include "recovery.h"
#include "supplemental_file.h"
#include "switches.h"

namespace {

constexpr int kStatusSomeNotPacked = 2;

constexpr const char* kUsage =
    "OrvPack 5.0 - A Message Base Packer for OrvBBS (R)\n"
    "\n"
    "Usage: orvpack [/C:n | /C:n-m] [/P] [/R [--keep-last-read]] [--dry-run]\n"
    "       (run in the main BBS directory)\n"
    "\n"
    "  /C:n    pack conference n only; /C:n-m packs conferences n to m\n"
    "  /P      also remove private messages that their recipient has received\n"
    "  /R      renumber the messages and reset every user's last-read pointer\n"
    "  --keep-last-read\n"
    "          with /R: each last-read pointer becomes the new number of the\n"
    "          last kept message at or below it, so users keep their place\n"
    "  --dry-run\n"
    "          change nothing: report per conference what a pack with the same\n"
    "          switches would remove and why, the attachments it would delete,\n"
    "          the bytes it would free and what /R would renumber; opens every\n"
    "          file read-only, so it is safe beside on-line nodes\n"
    "\n"
    "Removes deleted messages and messages older than the conference's\n"
    "retention period (permanent messages always stay); conferences with\n"
    "backups on keep the previous files as Mnnnn.PBR, .IBX and .TBT.\n"
    "Exit status: 0 done, 1 fatal error, 2 some conference(s) left unpacked\n"
    "(with --dry-run: that a pack would leave unpacked),\n"
    "130 (Ctrl-C), 143 (SIGTERM) or 129 (SIGHUP) stopped, the conference in hand\n"
    "as it was.\n";

constexpr dos::ProgramInfo kProgram{"orvpack", "5.0", kUsage};

std::string ConferenceNumber(std::int64_t conference) {
  char number[24];
  std::snprintf(number, sizeof number, "%04" PRId64, conference);
  return number;
}

std::string NotPackedNotice(std::int64_t conference, const std::string& reason) {
  return "Conference " + ConferenceNumber(conference) + " not packed: " + reason +
         "; its files are unchanged.\n";
}

std::string MconfUnavailableNotice(const std::string& path, int error) {
  const std::string reason = error == EACCES
                                 ? "in use by another program (it could not be opened deny-write in " +
                                       std::to_string(dos::kRetryAttempts) + " attempts " +
                                       std::to_string(dos::RetryDelayMs()) + " ms apart)"
                                 : std::strerror(error);
  return "Unable to open " + path + " for packing: " + reason +
         ".\nNothing was packed; run orvpack again when the file is free.\n";
}

// Ends a run that Ctrl-C, SIGTERM or SIGHUP stopped before conference `next`
// (`in_hand`: while packing it, now put back).
[[noreturn]] void EndInterrupted(const PackerScreen& screen, const SupplementalFile& supplemental,
                                 std::int64_t next, bool in_hand) {
  FinishLastRead(supplemental, screen);  // the conferences already renumbered
  dos::EndInterrupted((in_hand ? "while packing conference " : "before conference ") +
                      ConferenceNumber(next) +
                      ": it and the conferences after it are as they were.");
}

// The same before the first conference, or after a wait for one of the
// files of the start-up was cut short.
[[noreturn]] void EndInterruptedAtStart() {
  dos::EndInterrupted("before packing began: nothing was changed.");
}

// Which conferences /C can name, for the range message.
std::string ExistingConferences(std::int64_t nmconf) {
  if (nmconf < 1) return "MCONF.DAT has no conferences.";
  if (nmconf == 1) return "MCONF.DAT has conference 1 only.";
  return "MCONF.DAT has conferences 1 to " + std::to_string(nmconf) + ".";
}

// The first and last conference to pack: /C's, or all of MCONF.DAT.
std::pair<std::int64_t, std::int64_t> ConferenceRange(std::FILE* mconf_stream,
                                                      const PackSwitches& switches,
                                                      const PackerScreen& screen) {
  fseeko(mconf_stream, 0, SEEK_END);
  const std::int64_t nmconf = ftello(mconf_stream) / static_cast<std::int64_t>(kMessConfSize);
  const std::int64_t first = switches.range ? switches.first : 1;
  const std::int64_t last = switches.range ? switches.last : nmconf;
  if (first < 1 || first > last || last > nmconf) {
    screen.Fatal("Invalid message range!", ExistingConferences(nmconf).c_str());
  }
  return {first, last};
}

bool ReadConference(std::FILE* mconf_stream, std::int64_t conference, messconf& record) {
  return fseeko(mconf_stream, (conference - 1) * static_cast<std::int64_t>(kMessConfSize),
                SEEK_SET) == 0 &&
         dos::fsread(&record, kMessConfSize, 1, mconf_stream) == 1;
}

// The dry run: each conference read as a pack would take it, every file
// opened read-only and deny-none; nothing is written, locked or recovered.
int DryRun(const installation::Installation& installation, const PackSwitches& switches,
           std::time_t cur_time, PackerScreen& screen,
           std::chrono::steady_clock::time_point started) {
  const std::string mconf_path = installation.WorkFile("MCONF.DAT");
  std::FILE* mconf_stream = dos::fsopen(mconf_path.c_str(), "rb", dos::kDenyNone);
  if (mconf_stream == nullptr) {
    if (dos::InterruptionSignal() != 0) EndInterruptedAtStart();
    screen.Fatal(("Unable to open " + mconf_path + ": " + std::strerror(errno) + ".").c_str());
  }
  if (HostFileExists(installation.WorkFile(kJournalName))) {
    screen.Notice(
        "An interrupted pack left its journal: the next real run finishes the conferences it "
        "names first; the dry run counts the files as they stand.\n");
  }
  if (HostFileExists(installation.WorkFile(msgbase::kPostJournalName))) {
    screen.Notice(
        "MWORK holds the journal of a post of orvmsg (at work, or killed): a real run takes a "
        "killed post back first; the dry run counts the files as they stand.\n");
  }
  const auto [fc, lc] = ConferenceRange(mconf_stream, switches, screen);

  bool some_not_packed = false;
  PackCounts totals;
  DryRunCounts all;
  for (std::int64_t i = fc; i <= lc; ++i) {
    if (dos::InterruptionSignal() != 0) EndInterruptedDryRun();
    messconf mconf{};
    if (!ReadConference(mconf_stream, i, mconf)) screen.Fatal("Disk read error!");
    const std::string_view description = TextOf(mconf.desc);
    screen.ShowConference(i, description, PackCounts{}, totals);
    const DryRunConference survey = SurveyConference(
        installation, i, mconf, CutoffDate(mconf.days, cur_time), switches, screen, totals);
    switch (survey.outcome) {
      case DryRunOutcome::kWouldPack:
      case DryRunOutcome::kUnchanged:
        screen.ReportConference(i, description, survey.counts.counts);
        screen.ReportLines(DryRunDetails(survey.counts, switches.renumber));
        all.Add(survey.counts);
        break;
      case DryRunOutcome::kNoHeaderFile:
        break;
      case DryRunOutcome::kWouldLeave:
        some_not_packed = true;
        screen.ShowNotPacked(totals);
        screen.ReportNotPacked(i, description, survey.fault);
        break;
    }
  }
  screen.ReportTotals(all.counts);
  screen.ReportLines(DryRunDetails(all, switches.renumber));
  screen.ReportEnding(all.attachments, all.bytes_freed,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                      true);
  std::fclose(mconf_stream);
  return some_not_packed ? kStatusSomeNotPacked : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  dos::CheckCommandLine(args, kProgram, IsPackerSwitch);
  const auto started = std::chrono::steady_clock::now();

  const installation::Installation installation = installation::Installation::InCurrentDirectory();
  PackRun run(installation);

  const SwitchParse parsed = ParseSwitches(args);
  const bool dry_run = parsed.switches.dry_run;
  static PackerScreen screen;  // its window stays open until the program ends
  run.screen = &screen;
  screen.Open(dry_run);
  screen.ReportHeading(dos::RunHeading(kProgram, args, installation.main_dir()));
  dos::CatchInterruptions();

  // The main BBS directory holds SYSDAT1.DAT, and its data is release 5.0:
  // nothing of another release's files is read as 5.0 records or written.
  const std::string sysdat_path = installation.MainFile("SYSDAT1.DAT");
  std::FILE* sysdat = dry_run ? dos::fsopen(sysdat_path.c_str(), "rb", dos::kDenyNone)
                              : dos::fsopen(sysdat_path.c_str(), "r+b", dos::kDenyWrite);
  if (sysdat == nullptr) {
    if (dos::InterruptionSignal() != 0) EndInterruptedAtStart();
    const std::string looked =
        "Looked for it in " + installation.main_dir() + ": " + std::strerror(errno) + ".";
    screen.Fatal("Unable to locate SYSDAT1.DAT!",
                 "OrvPack must be run from your main OrvBBS directory.", looked.c_str());
  }
  std::fclose(sysdat);
  if (const auto problem = installation::CheckRelease50(installation)) {
    screen.Fatal(problem->line.c_str(), (problem->evidence + ".").c_str());
  }
  if (const auto missing = MissingDataFile(installation)) {
    screen.Fatal(("Unable to pack: " + *missing + ".").c_str(),
                 "Nothing was written; OrvPack needs a complete OrvBBS installation.");
  }

  // The command line, USERS.SUP (not for a dry run, which opens nothing for
  // writing), the time packing starts.
  if (parsed.outcome == SwitchOutcome::kInvalidSwitch) {
    screen.Fatal("Invalid switch!", parsed.problem.empty() ? nullptr : parsed.problem.c_str());
  }
  run.switches = parsed.switches;
  const std::time_t cur_time = std::time(nullptr);
  if (dry_run) return DryRun(installation, run.switches, cur_time, screen, started);

  // One writer at a time on the installation: ORVPACK runs from cron, so it
  // waits for the other one.
  dos::RunLock one_writer;
  if (!one_writer.TakeWaiting(installation.work_dir())) EndInterruptedAtStart();
  TakeBackUnfinishedPost(installation.work_dir(), screen);
  const SupplementalFile supplemental = SupplementalFile::Open(installation);

  // MCONF.DAT copied to MCONF.DA$, then held deny-write to the end. With /R
  // the copy is made before the run first changes MCONF.DAT (so that a run
  // that changes nothing changes nothing), and after a /R run that changed it
  // and did not finish, MCONF.DA$ still holds MCONF.DAT from before that run.
  const std::string mconf_path = installation.WorkFile("MCONF.DAT");
  if (!run.switches.renumber && !HostFileExists(MconfChangedMarkerPath(installation))) {
    COPY_FILE(mconf_path, installation.WorkFile("MCONF.DA$"));
  }
  // Held by another program all the while: nothing is packed, and the run
  // says so with the status of conferences left as they were.
  run.mconf_stream = dos::fsopen(mconf_path.c_str(), "r+b", dos::kDenyWrite);
  if (run.mconf_stream == nullptr) {
    if (dos::InterruptionSignal() != 0) EndInterruptedAtStart();
    const int error = errno;
    screen.Notice(MconfUnavailableNotice(mconf_path, error));
    return kStatusSomeNotPacked;
  }

  // Whatever an interrupted run left is put right before anything is packed.
  RecoverInterruptedPack(installation, run.mconf_stream, supplemental, screen);

  const auto [fc, lc] = ConferenceRange(run.mconf_stream, run.switches, screen);

  // Each conference in turn; the packed ones are put in place in batches,
  // each batch before anything is reported of a later conference.
  bool some_not_packed = false;
  PackBatch batch(run);
  const auto report = [&](std::int64_t i, std::string_view description,
                          const ConferenceResult& result) {
    switch (result.outcome) {
      case PackOutcome::kPacked:
      case PackOutcome::kUnchanged:
        screen.ReportConference(i, description, result.counts);
        break;
      case PackOutcome::kSealed:
      case PackOutcome::kNoHeaderFile:
        break;
      case PackOutcome::kCancelled:
        screen.ShowNotPacked(run.totals);
        EndInterrupted(screen, supplemental, i, true);
      case PackOutcome::kNotPacked:
        some_not_packed = true;
        screen.ShowNotPacked(run.totals);
        screen.Notice(NotPackedNotice(i, result.reason));
        break;
      case PackOutcome::kInterrupted:
        if (dos::InterruptionSignal() != 0) {
          dos::EndInterrupted("while finishing conference " + ConferenceNumber(i) +
                              ": its new files are in place and the next run finishes it; "
                              "the conferences after it are as they were.");
        }
        screen.Fatal(UnfinishedPackTitle(i).c_str(),
                     (result.reason + "; the next run finishes it.").c_str());
    }
  };
  const auto put_batch_in_place = [&] {
    for (const BatchedResult& done : batch.PutInPlace()) {
      report(done.conference, done.description, done.result);
    }
  };
  for (std::int64_t i = fc; i <= lc; ++i) {
    if (dos::InterruptionSignal() != 0) {
      put_batch_in_place();
      EndInterrupted(screen, supplemental, i, false);
    }
    messconf mconf{};
    if (!ReadConference(run.mconf_stream, i, mconf)) {
      put_batch_in_place();
      if (dos::InterruptionSignal() != 0) EndInterrupted(screen, supplemental, i, false);
      screen.Fatal("Disk read error!");
    }
    const msgbase::DosDate cutoff = CutoffDate(mconf.days, cur_time);
    const std::string_view description = TextOf(mconf.desc);
    screen.ShowConference(i, description, PackCounts{}, run.totals);

    ConferenceResult result = PackConference(i, mconf, cutoff, run);
    if (result.outcome == PackOutcome::kNotPacked && result.write_failed && !batch.Empty()) {
      // A full disk, most likely: the batch's previous files give their
      // space back once it is in place.
      put_batch_in_place();
      WaitForFreedSpace();
      screen.ShowConference(i, description, PackCounts{}, run.totals);
      result = PackConference(i, mconf, cutoff, run);
    }
    if (result.outcome == PackOutcome::kSealed) {
      if (batch.Add(i, std::string(description), std::move(result))) put_batch_in_place();
      continue;
    }
    put_batch_in_place();
    report(i, description, result);
  }
  put_batch_in_place();

  // The end; the saved screen comes back at exit.
  FinishLastRead(supplemental, screen);
  screen.ReportTotals(run.totals);
  screen.ReportEnding(run.attachments_deleted, run.bytes_freed,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  std::fclose(run.mconf_stream);
  dos::RemoveFile(MconfChangedMarkerPath(installation));
  // The last journal's removal and the marker's reach the disk.
  dos::SyncDirectory(installation.work_dir());
  return some_not_packed ? kStatusSomeNotPacked : 0;
}
