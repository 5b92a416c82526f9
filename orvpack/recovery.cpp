/*
 * Makes MWORK consistent before a pack starts, with the journal deciding the direction. An
 * interrupted pack with whole journal lines is carried forward; working files found after that
 * belong to packs that never reached the journal and are deleted. RecoverInterruptedPack therefore
 * handles the journal first and sweeps leftovers second, since an earlier sweep could delete new
 * files the journal still has to move. Pending last-read changes come last. TakeBackUnfinishedPost
 * is a separate entry point for a post that was cut short. Failures leave through
 * PackerScreen::Fatal, which does not return, so the code after such a call relies on the step
 * having succeeded.
 */
#include "recovery.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "conference_names.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "host_files.h"
#include "installation/installation.h"
#include "messages/post_journal.h"
#include "pack_commit.h"
#include "packer_screen.h"

namespace {

// The conference number of one of the packer's own Mnnnn.$xx files (the
// list of attachments; the new files of earlier versions).
std::optional<std::int64_t> ConferenceOfWorkingFile(std::string_view name) {
  // The length test comes first and makes the fixed indexes valid. M0012.$AB passes, with the dot
  // at index 5 and the dollar sign at 6.
  if (name.size() != 9 || std::toupper(static_cast<unsigned char>(name[0])) != 'M' ||
      name[5] != '.' || name[6] != '$') {
    return std::nullopt;
  }
  for (std::size_t i = 1; i <= 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
  }
  // Exactly four digits remain, so stoll can neither throw nor overflow; M0012.$AB gives 12.
  return std::stoll(std::string(name.substr(1, 4)));
}

// The conference number of a new file a killed pack left
// (".M0003.PTR.<pid>.<n>.tmp").
std::optional<std::int64_t> ConferenceOfNewFile(std::string_view name) {
  // Eleven characters are the least that reach the second separator: in .M0003.PTR. the dots stand
  // at indexes 0 and 10, and the nine characters between them are the target's name.
  if (name.size() < 11 || name[0] != '.' || name[10] != '.') return std::nullopt;
  const std::string_view target = name.substr(1, 9);
  for (const ConferenceFileKind& kind : kConferenceFiles) {
    if (target.size() == 9 && target[5] == '.' &&
        std::equal(kind.live.begin(), kind.live.end(), target.begin() + 6, [](char a, char b) {
          // Only the file's letter is folded, so the extensions in kConferenceFiles must be upper
          // case to match.
          return a == std::toupper(static_cast<unsigned char>(b));
        }) &&
        std::toupper(static_cast<unsigned char>(target[0])) == 'M' &&
        std::all_of(target.begin() + 1, target.begin() + 5,
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      return std::stoll(std::string(target.substr(1, 4)));
    }
  }
  return std::nullopt;
}

// Finishes the conferences a journal names: their new files in place, /R's
// changes, then attachments, backups and the journal.
void FinishJournaledPacks(const installation::Installation& installation, std::FILE* mconf_stream,
                          const PackerScreen& screen) {
  dos::Journal journal = PackJournalFile(installation.work_dir());
  std::string error;
  // EarlierVersion is asked only after Load has failed, to choose between two messages. Both end
  // the run before a file has been moved.
  if (!journal.Load(error)) {
    if (journal.EarlierVersion()) {
      screen.Fatal("Unable to finish an interrupted pack!",
                   "MWORK\\ORVPACK.JNL was left by an interrupted run of an earlier version;",
                   "finish it with that version of orvpack, then run this one.");
    }
    screen.Fatal("Unable to finish an interrupted pack!", (error + ";").c_str(),
                 "nothing was changed.");
  }
  // A journal that is not there counts as a successful Load, so this is the normal way out.
  if (!journal.Exists()) return;
  if (journal.Units().empty()) {
    journal.Remove(error);  // no whole line: nothing was moved
    return;
  }
  // Every unit is decoded before Redo touches a file. That is what makes "nothing was changed"
  // true when a later line turns out to be damaged.
  std::vector<JournaledPack> packs;
  for (const dos::JournalUnit& unit : journal.Units()) {
    const std::optional<PackJournal> pack = PackOf(unit);
    if (!pack) {
      screen.Fatal("Unable to finish an interrupted pack!",
                   "MWORK\\ORVPACK.JNL holds a damaged line;", "nothing was changed.");
    }
    packs.push_back({*pack, ResolveConferencePaths(installation, pack->conference)});
  }
  // The messages name the first conference only, even when the journal holds several.
  const std::int64_t first = packs.front().pack.conference;
  // The order matters: ApplyRenumbering runs only when Redo has succeeded. The journal is still
  // there after a failure of either, so the next run can start again from it.
  if (!journal.Redo(error) || !ApplyRenumbering(installation, packs, mconf_stream, error)) {
    // A signal also shows up as a failed step. It is checked first so that a run the user broke
    // off ends as interrupted and not with a fatal error.
    if (dos::InterruptionSignal() != 0) {
      dos::EndInterrupted("while finishing the interrupted pack of conference " +
                          std::to_string(first) +
                          ": the next run finishes it; nothing else was changed.");
    }
    screen.Fatal(UnfinishedPackTitle(first).c_str(), (error + ";").c_str(),
                 "the next run finishes it.");
  }
  // Reached only when the files are in place and the renumbering is applied. The journal has to
  // last until here, as it is the only record of what remains to be done.
  FinishPacks(packs, journal);
  char text[200];
  for (const JournaledPack& journaled : packs) {
    std::snprintf(text, sizeof text, "Conference %" PRId64 ": the interrupted pack was completed.\n",
                  journaled.pack.conference);
    screen.Notice(text);
  }
}

}  // namespace

void RecoverInterruptedPack(const installation::Installation& installation,
                            std::FILE* mconf_stream, const SupplementalFile& supplemental,
                            const PackerScreen& screen) {
  // This returns only when no journaled pack is left unfinished, so the files collected below can
  // be treated as leftovers.
  FinishJournaledPacks(installation, mconf_stream, screen);

  const std::string& work = installation.work_dir();
  // A set, because one conference can leave several files: it gets a single notice, and the
  // notices come in rising order.
  std::set<std::int64_t> undone;
  for (const std::string& name : dos::FindFiles(work, "M????.$??")) {
    if (const std::optional<std::int64_t> conference = ConferenceOfWorkingFile(name)) {
      dos::RemoveFile(installation.WorkFile(name));
      undone.insert(*conference);
    }
  }
  // The names are read before the temporaries are removed, since they alone tell which conferences
  // were being copied.
  for (const std::string& name : dos::StaleTemporaries(work)) {
    if (const std::optional<std::int64_t> conference = ConferenceOfNewFile(name)) {
      undone.insert(*conference);
    }
  }
  dos::RemoveStaleTemporaries(work);
  // The directory is synchronised after the deletions and before the notices report them.
  dos::SyncDirectory(work);
  char text[200];
  for (const std::int64_t conference : undone) {
    std::snprintf(text, sizeof text,
                  "Conference %" PRId64 ": an interrupted pack was undone; its files are as "
                  "they were.\n",
                  conference);
    screen.Notice(text);
  }
  FinishLastRead(supplemental, screen);
}

void TakeBackUnfinishedPost(const std::string& mwork_host_dir, const PackerScreen& screen) {
  // The result is copied into a local that can be changed, because its message is edited below.
  msgbase::RollBackResult rolled = msgbase::RollBackUnfinishedPost(mwork_host_dir);
  switch (rolled.outcome) {
    case msgbase::RollBackOutcome::kNone: return;
    case msgbase::RollBackOutcome::kRolledBack:
      // The message opens a sentence here but follows "Unable to pack: " in the failure case, so
      // only this case raises its first letter. front() requires a message that is not empty.
      rolled.message.front() =
          static_cast<char>(std::toupper(static_cast<unsigned char>(rolled.message.front())));
      screen.Notice(rolled.message + ".\n");
      return;
    case msgbase::RollBackOutcome::kFailed:
      // No return is needed after Fatal. The joined string is a temporary that lives until the
      // call ends, so passing its c_str() is valid.
      screen.Fatal(("Unable to pack: " + rolled.message + ".").c_str(),
                   "Nothing was packed.");
  }
}
