#include "recovery.h"

#include <cctype>
#include <cinttypes>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "conference_names.h"
#include "data/post_journal.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "host_files.h"
#include "pack_commit.h"
#include "packer_screen.h"

namespace {

// The conference number of one of the packer's own Mnnnn.$xx files.
std::optional<std::int64_t> ConferenceOfWorkingFile(std::string_view name) {
  if (name.size() != 9 || std::toupper(static_cast<unsigned char>(name[0])) != 'M' ||
      name[5] != '.') {
    return std::nullopt;
  }
  for (std::size_t i = 1; i <= 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
  }
  std::string extension(name.substr(6));
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool ours = extension == kAttachmentListExtension;
  for (const ConferenceFileKind& kind : kConferenceFiles) ours = ours || extension == kind.fresh;
  if (!ours) return std::nullopt;
  return std::stoll(std::string(name.substr(1, 4)));
}

}  // namespace

void RecoverInterruptedPack(std::FILE* mconf_stream, const SupplementalFile& supplemental,
                            const PackerScreen& screen) {
  char text[200];
  if (const std::optional<PackJournal> journal = ReadJournal()) {
    std::string error;
    if (!SwapInNewFiles(journal->conference, error) ||
        !ApplyRenumbering(*journal, mconf_stream, error)) {
      if (dos::InterruptionSignal() != 0) {
        dos::EndInterrupted("while finishing the interrupted pack of conference " +
                            std::to_string(journal->conference) +
                            ": the next run finishes it; nothing else was changed.");
      }
      screen.Fatal(UnfinishedPackTitle(journal->conference).c_str(),
                   (error + "; the next run finishes it.").c_str());
    }
    FinishPack(*journal);
    std::snprintf(text, sizeof text,
                  "Conference %" PRId64 ": the interrupted pack was completed.\n",
                  journal->conference);
    screen.Notice(text);
  } else {
    DeleteIfPresent(JournalPath());  // never complete, so nothing was moved
  }

  std::set<std::int64_t> undone;
  for (const std::string& name : dos::FindFiles(WorkDirectory(), "M????.$??")) {
    if (const std::optional<std::int64_t> conference = ConferenceOfWorkingFile(name)) {
      DeleteIfPresent(WorkDirectory() + "\\" + name);
      undone.insert(*conference);
    }
  }
  dos::RemoveStaleTemporaries(HostPath(WorkDirectory()));
  SyncDirectory(WorkDirectory());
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
  RollBackResult rolled = RollBackUnfinishedPost(mwork_host_dir);
  switch (rolled.outcome) {
    case RollBackOutcome::kNone: return;
    case RollBackOutcome::kRolledBack:
      rolled.message.front() =
          static_cast<char>(std::toupper(static_cast<unsigned char>(rolled.message.front())));
      screen.Notice(rolled.message + ".\n");
      return;
    case RollBackOutcome::kFailed:
      screen.Fatal(("Unable to pack: " + rolled.message + ".").c_str(),
                   "Nothing was packed.");
  }
}
