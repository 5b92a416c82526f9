/*
 * Looks for what interrupted or finished runs of the suite's programs left in the main and work
 * directories: journals, pack work files, backups, temporaries, stray conference files and unnamed
 * attachments. Most functions only report; TakeBackUnfinishedPost and RemoveStaleTemporaryFiles
 * change files. CheckStaleTemporaries has to run before the removal, which acts only on
 * directories whose repair the report wants. The pack checks first ask whether orvpack is running,
 * because the same files are normal during a pack and leftovers after it.
 */
#include "leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "check_files.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/journal.h"
#include "messages/attachment_names.h"
#include "messages/post_journal.h"

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  // toupper is undefined for a negative char, so bytes from 0x80 up go through unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Modification time of a file, or nothing.
std::optional<std::int64_t> ModifiedAt(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) != 0) return std::nullopt;
  // Seconds and nanoseconds go into one number, so two files written within the same second can
  // still be told apart: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// A running orvpack holds MCONF.DAT deny-write from start to end; an
// interrupted one holds nothing.
bool PackRunning(const installation::Installation& installation) {
  return dos::WritingDenied(installation.WorkFile("MCONF.DAT"));
}

// Phrased to follow a file name; the journal and the pack's work files share it.
constexpr const char* kPackAtWork =
    "is orvpack's, which is packing this installation now; check again when it has finished";

}  // namespace

// Returns the conferences named by the pack's journal, whether the pack is running or was
// interrupted. The set is empty when there is no journal or it could not be loaded.
std::set<std::int64_t> CheckPackJournal(const installation::Installation& installation,
                                        Report& report) {
  std::set<std::int64_t> conferences;
  if (!WorkFileExists(installation, "ORVPACK.JNL")) return conferences;
  dos::Journal journal(installation.work_dir(), "ORVPACK.JNL");
  std::string error;
  const bool loaded = journal.Load(error);
  std::string named;
  // A journal that could not be loaded names no conference, whatever lines
  // before its damage held.
  const std::vector<dos::JournalUnit> no_units;
  for (const dos::JournalUnit& unit : loaded ? journal.Units() : no_units) {
    std::istringstream words(unit.name);
    std::string key;
    std::int64_t number = 0;
    // A unit named "conference 12" adds 12; another key, a missing number or one below 1 is passed
    // over. The insertion comes last, so only accepted numbers enter the set, and a repeated one
    // is not listed twice in the message.
    if (words >> key >> number && key == "conference" && number > 0 &&
        conferences.insert(number).second) {
      named += (named.empty() ? "" : ", ") + std::to_string(number);
    }
  }
  // Asked before `loaded` is looked at, so that a journal that cannot be loaded while its pack is
  // still running is not reported as an error.
  if (PackRunning(installation)) {
    report.Add({Severity::kWarning, WorkLabel("ORVPACK.JNL"), 0, "", kPackAtWork, "", ""});
    return conferences;
  }
  if (!loaded) {
    report.Add({Severity::kError, WorkLabel("ORVPACK.JNL"), 0, "",
                "an interrupted pack is not finished, and this orvpack cannot finish it: " +
                    error,
                "", ""});
    return conferences;
  }
  std::string message = "an interrupted pack";
  // A journal that names no conference leaves the message without a list.
  if (conferences.size() == 1) message += " of conference " + named;
  if (conferences.size() > 1) message += " of conferences " + named;
  report.Add({Severity::kError, WorkLabel("ORVPACK.JNL"), 0, "",
              message + " is not finished; run orvpack to finish it", "", ""});
  return conferences;
}

// Finding the journal does not tell a post in progress from a killed one, so this is a warning
// that covers both cases and offers no repair.
void CheckPostJournal(const installation::Installation& installation, Report& report) {
  if (!WorkFileExists(installation, msgbase::kPostJournalName)) return;
  report.Add({Severity::kWarning, WorkLabel(msgbase::kPostJournalName), 0, "",
              "a post of orvmsg is at work or was interrupted; when no orvmsg is running, any "
              "orvmsg command takes an interrupted post back",
              "", ""});
}

// Unlike CheckPostJournal this states that the post was killed, and it does not test that itself:
// call it only when no orvmsg can be at work. The finding is added before the roll-back, so the
// report has it whether the repair succeeds or fails.
void TakeBackUnfinishedPost(const installation::Installation& installation, Report& report) {
  constexpr const char* kRepair = "post journal";
  if (!WorkFileExists(installation, msgbase::kPostJournalName)) return;
  report.Add({Severity::kWarning, WorkLabel(msgbase::kPostJournalName), 0, "",
              "a post of orvmsg was killed before it was complete", "take it back", kRepair});
  const msgbase::RollBackResult rolled = msgbase::RollBackUnfinishedPost(installation.work_dir());
  switch (rolled.outcome) {
    case msgbase::RollBackOutcome::kNone: break;
    case msgbase::RollBackOutcome::kRolledBack:
      report.Fixed(kRepair, WorkLabel(msgbase::kPostJournalName), rolled.message);
      break;
    case msgbase::RollBackOutcome::kFailed:
      report.NotFixed(WorkLabel(msgbase::kPostJournalName), rolled.message);
      break;
  }
}

void CheckPackLeftovers(const installation::Installation& installation, Report& report) {
  // During a pack its work files are expected, so they are only noted. The return keeps the checks
  // below from calling the files of a live run leftovers.
  if (PackRunning(installation)) {
    for (const std::string& name : dos::FindFiles(installation.work_dir(), "M????.$??")) {
      report.Add({Severity::kNote, WorkLabel(name), 0, "", kPackAtWork, "", ""});
    }
    return;
  }
  if (WorkFileExists(installation, "ORVPACK.RUN")) {
    report.Add({Severity::kWarning, WorkLabel("ORVPACK.RUN"), 0, "",
                "an orvpack /R run is not finished (MCONF.DA$ holds MCONF.DAT from before it); "
                "run orvpack /R to finish it", "", ""});
  }
  if (WorkFileExists(installation, "ORVPACK.LRD")) {
    report.Add({Severity::kWarning, WorkLabel("ORVPACK.LRD"), 0, "",
                "the last-read pointers of an orvpack /R run are not all set yet; the next "
                "orvpack run sets them", "", ""});
  }
  for (const std::string& name : dos::FindFiles(installation.work_dir(), "M????.$??")) {
    report.Add({Severity::kWarning, WorkLabel(name), 0, "",
                "was left by an interrupted pack; orvpack removes it on its next run", "", ""});
  }
  static constexpr std::pair<const char*, const char*> kBackups[] = {
      {"PBR", "PTR"}, {"IBX", "IDX"}, {"TBT", "TXT"}};
  for (const auto& [backup_extension, live_extension] : kBackups) {
    for (const std::string& name :
         dos::FindFiles(installation.work_dir(), std::string("M????.") + backup_extension)) {
      // The first six characters are the stem with its dot: M0003.PBR gives "M0003." and so
      // M0003.PTR.
      const std::string live = name.substr(0, 6) + live_extension;
      const std::optional<std::int64_t> backup_time = ModifiedAt(installation.WorkFile(name));
      const std::optional<std::int64_t> live_time = ModifiedAt(installation.WorkFile(live));
      // Noted only when both times are known and the backup is strictly older. A backup whose live
      // file is gone, or is not newer, gets no note, since calling it an older version would then
      // be unfounded.
      if (backup_time && live_time && *backup_time < *live_time) {
        report.Add({Severity::kNote, WorkLabel(name), 0, "",
                    "is an older version of " + Upper(live) + " kept by a pack", "", ""});
      }
    }
  }
}

void CheckRepairBackups(const installation::Installation& installation, Report& report) {
  for (const auto& [host_dir, prefix] : {std::pair{installation.main_dir(), std::string()},
                                         std::pair{installation.work_dir(), WorkLabel("")}}) {
    const std::vector<std::string> names = dos::FindFiles(host_dir, "*.*");
    for (const std::string& backup : names) {
      if (!backup.ends_with('~') || backup.find('.') == std::string::npos) continue;
      // The live file: the same name but for the last character.
      const std::string stem = backup.substr(0, backup.size() - 1);
      // For NAME.EX~ the stem is NAME.EX, and NAME.EXE matches: same length, same beginning in any
      // letter case, another last character. Refusing '~' keeps the backup from matching itself.
      const auto live = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
        return name.size() == backup.size() && Upper(name).starts_with(Upper(stem)) &&
               name.back() != '~' && name.back() != '#';
      });
      if (live == names.end()) continue;
      const std::optional<std::int64_t> backup_time = ModifiedAt(host_dir + "/" + backup);
      const std::optional<std::int64_t> live_time = ModifiedAt(host_dir + "/" + *live);
      if (backup_time && live_time && *backup_time < *live_time) {
        report.Add({Severity::kNote, prefix + backup, 0, "",
                    "is an older version of " + Upper(*live) + " kept by orvcheck --fix", "", ""});
      }
    }
  }
}

namespace {

// The main directory and each directory in it, as host paths, with the
// prefix their files have in the report ("" or "MWORK/").
std::vector<std::pair<std::string, std::string>> TemporaryDirectories(
    const installation::Installation& installation) {
  const std::string& main_host = installation.main_dir();
  std::vector<std::pair<std::string, std::string>> directories = {{main_host, ""}};
  std::error_code error;
  // With the error code given, a main directory that cannot be opened yields no entries instead of
  // throwing, and the list then holds the main directory alone.
  for (const auto& entry : std::filesystem::directory_iterator(main_host, error)) {
    // is_directory follows symbolic links, so the second test is what keeps linked directories
    // out. The search goes one level deep.
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      directories.emplace_back(entry.path().string(), entry.path().filename().string() + "/");
    }
  }
  // Gives the findings a fixed order whatever order the host lists entries in. The main directory
  // stays first, as its path begins all the others.
  std::sort(directories.begin(), directories.end());
  return directories;
}

// One repair name for each directory. The check and the removal must build it alike, or Wants
// would not recognise the finding.
std::string TemporariesRepair(const std::string& prefix) { return "temporaries in " + prefix; }

}  // namespace

void CheckStaleTemporaries(const installation::Installation& installation,
                           const std::set<std::string>& in_journal, Report& report) {
  for (const auto& [host_dir, prefix] : TemporaryDirectories(installation)) {
    std::vector<std::string> stale = dos::StaleTemporaries(host_dir);
    std::sort(stale.begin(), stale.end());
    for (const std::string& name : stale) {
      // The journal's files are named with the directory prefix, as in the report. Those it lists
      // are still needed to finish the interrupted work and are not stale.
      if (in_journal.contains(prefix + name)) continue;
      report.Add({Severity::kWarning, prefix + name, 0, "",
                  "is a temporary file of a run that was interrupted", "remove it",
                  TemporariesRepair(prefix)});
    }
  }
}

void RemoveStaleTemporaryFiles(const installation::Installation& installation,
                               const std::set<std::string>& in_journal, Report& report) {
  for (const auto& [host_dir, prefix] : TemporaryDirectories(installation)) {
    if (!report.Wants(TemporariesRepair(prefix))) continue;
    int removed = 0;
    for (const std::string& name : dos::StaleTemporaries(host_dir)) {
      // The directory is searched again here, so the journal's files have to be excluded again.
      // Only removals that succeed are counted.
      if (!in_journal.contains(prefix + name) && dos::RemoveFile(host_dir + "/" + name)) {
        ++removed;
      }
    }
    dos::SyncDirectory(host_dir);
    // The report names the directory without its slash: "MWORK/" becomes "MWORK", and the empty
    // prefix of the main directory becomes ".".
    report.Fixed(TemporariesRepair(prefix), prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1),
                 "removed " + std::to_string(removed) + " temporary file" +
                     (removed == 1 ? "" : "s") + " of interrupted runs");
  }
}

void CheckStrayConferenceFiles(const installation::Installation& installation,
                               std::int64_t conferences, Report& report) {
  std::vector<std::string> stray;
  for (const char* pattern : {"M????.PTR", "M????.IDX", "M????.TXT"}) {
    for (const std::string& name : dos::FindFiles(installation.work_dir(), pattern)) {
      const std::string digits = name.substr(1, 4);
      // The digits are tested first because stoll would throw on a name without a leading number.
      // With 12 conferences, M0013.TXT is stray, and so is M0000.PTR, as conferences count from 1.
      if (!std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) ||
          std::stoll(digits) < 1 || std::stoll(digits) > conferences) {
        stray.push_back(name);
      }
    }
  }
  // The names were collected by extension; sorting brings the files of one conference together.
  std::sort(stray.begin(), stray.end());
  for (const std::string& name : stray) {
    report.Add({Severity::kNote, WorkLabel(name), 0, "",
                "belongs to no conference (MCONF.DAT holds " + std::to_string(conferences) +
                    "); no program uses it",
                "", ""});
  }
}

void CheckUnnamedAttachments(const installation::Installation& installation,
                             const std::set<std::string>& named, Report& report) {
  std::set<std::string> named_upper;  // DOS names: letter case does not matter
  for (const std::string& name : named) named_upper.insert(Upper(name));
  for (const std::string& name : dos::FindFiles(installation.work_dir(), "*.*")) {
    // The name must have the form of an attachment, so the other files of MWORK are not reported
    // merely because no message names them.
    if (!msgbase::IsAttachmentName(name) || named_upper.contains(Upper(name))) continue;
    report.Add({Severity::kWarning, WorkLabel(name), 0, "",
                "looks like an attachment, but no message names it", "", ""});
  }
}
