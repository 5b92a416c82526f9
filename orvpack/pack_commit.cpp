#include "pack_commit.h"

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <sstream>

#include "conference_names.h"
#include "copy_file.h"
#include "data/attachment_names.h"
#include "data/fs.h"
#include "data/orvlib.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "host_files.h"
#include "last_read.h"
#include "last_read_list.h"
#include "message_rules.h"
#include "packer_screen.h"
#include "supplemental_file.h"

namespace {

constexpr const char* kJournalHeader = "ORVPACK JOURNAL 1";
constexpr const char* kJournalEnd = "END";

DeletedAttachments DeleteAttachments(std::int64_t conference) {
  DeletedAttachments deleted;
  const std::string list_path = ConferencePath(conference, kAttachmentListExtension);
  std::ifstream list(HostPath(list_path), std::ios::binary);
  std::string name;
  while (std::getline(list, name, '\0')) {
    if (!IsAttachmentName(name)) continue;
    const std::string path = WorkDirectory() + "\\" + name;
    const std::int64_t bytes = dos::FileLength(path);
    if (DeleteFreeingInBackground(path) && bytes >= 0) {
      ++deleted.count;
      deleted.bytes += bytes;
    }
  }
  list.close();
  DeleteIfPresent(list_path);
  return deleted;
}

// Writes `text` as the whole file at `path` and forces it (and MWORK) to disk.
bool WriteDurably(const std::string& path, std::string_view text) {
  std::FILE* stream = fsopen(path.c_str(), "wb", dos::kDenyWrite);
  if (stream == nullptr) return false;
  const bool written = fswrite(text.data(), 1, text.size(), stream) == text.size() &&
                       SyncStream(stream);
  const bool closed = std::fclose(stream) == 0;
  return written && closed && SyncDirectory(WorkDirectory());
}

}  // namespace

bool MarkMconfChanging(std::FILE* mconf_stream, std::string& error) {
  if (Exists(MconfChangedMarkerPath())) return true;
  if (!CopyOpenFile(mconf_stream, WorkPath("MCONF.DA$"))) {
    error = "unable to keep a copy of MCONF.DAT as MCONF.DA$ before changing it";
    return false;
  }
  if (!WriteDurably(MconfChangedMarkerPath(),
                    "MCONF.DA$ holds MCONF.DAT from before an orvpack /R run that has not "
                    "finished.\n")) {
    error = "unable to write " + MconfChangedMarkerPath();
    return false;
  }
  return true;
}

bool WriteJournal(const PackJournal& journal) {
  std::string text = std::string(kJournalHeader) + "\nconference " +
                     std::to_string(journal.conference) + "\nbackup " +
                     (journal.backup ? "1" : "0") + "\nrenumber " +
                     (journal.renumber ? "1" : "0") + "\nhighest " +
                     std::to_string(journal.highest) + "\n";
  if (journal.keep_last_read) {
    text += "kept " + std::to_string(journal.kept_numbers.size());
    for (const std::int32_t number : journal.kept_numbers) text += ' ' + std::to_string(number);
    text += '\n';
  }
  text += std::string(kJournalEnd) + "\n";
  return WriteDurably(JournalPath(), text);
}

std::optional<PackJournal> ReadJournal() {
  std::ifstream file(HostPath(JournalPath()), std::ios::binary);
  if (!file) return std::nullopt;
  std::string header, key, end;
  PackJournal journal;
  int backup = -1, renumber = -1;
  std::getline(file, header);
  file >> key >> journal.conference;
  if (key != "conference") return std::nullopt;
  file >> key >> backup;
  if (key != "backup") return std::nullopt;
  file >> key >> renumber;
  if (key != "renumber") return std::nullopt;
  file >> key >> journal.highest;
  if (key != "highest") return std::nullopt;
  file >> end;
  if (file && end == "kept") {
    std::size_t count = 0;
    file >> count;
    journal.keep_last_read = true;
    journal.kept_numbers.resize(count);
    for (std::int32_t& number : journal.kept_numbers) file >> number;
    file >> end;
  }
  if (!file || header != kJournalHeader || end != kJournalEnd || journal.conference < 1 ||
      (backup != 0 && backup != 1) || (renumber != 0 && renumber != 1)) {
    return std::nullopt;
  }
  journal.backup = backup == 1;
  journal.renumber = renumber == 1;
  return journal;
}

std::string UnfinishedPackTitle(std::int64_t conference) {
  return "Unable to finish packing conference " + std::to_string(conference) + "!";
}

bool SwapInNewFiles(std::int64_t conference, std::string& error) {
  for (const ConferenceFileKind& kind : kConferenceFiles) {
    const std::string fresh = ConferencePath(conference, kind.fresh);
    const std::string live = ConferencePath(conference, kind.live);
    const std::string backup = ConferencePath(conference, kind.backup);
    if (!Exists(fresh)) continue;  // swapped before
    if (Exists(live) && !SameFile(live, backup)) {
      // The previous file gets its backup name: as a second name where the
      // file system allows it, so that the live name never goes missing.
      if (!DeleteFreeingInBackground(backup) ||
          (!LinkAs(live, backup) && !RenameReplacing(live, backup))) {
        error = "unable to keep " + std::string(kind.live) + " as " + std::string(kind.backup);
        return false;
      }
    }
    if (!RenameReplacing(fresh, live)) {
      error = "unable to rename " + std::string(kind.fresh) + " to " + std::string(kind.live);
      return false;
    }
  }
  if (!SyncDirectory(WorkDirectory())) {
    error = "unable to write the directory MWORK to disk";
    return false;
  }
  return true;
}

bool ApplyRenumbering(const PackJournal& journal, std::FILE* mconf_stream,
                      std::string& error) {
  if (!journal.renumber) return true;
  const std::int64_t offset = (journal.conference - 1) * static_cast<std::int64_t>(kMessConfSize);
  messconf record{};
  if (fseeko(mconf_stream, offset, SEEK_SET) != 0 ||
      fsread(&record, kMessConfSize, 1, mconf_stream) != 1) {
    error = "unable to read its record of MCONF.DAT";
    return false;
  }
  if (record.highest != journal.highest) {
    if (!MarkMconfChanging(mconf_stream, error)) return false;
    record.highest = static_cast<std::int32_t>(journal.highest);
    if (fseeko(mconf_stream, offset, SEEK_SET) != 0 ||
        fswrite(&record, kMessConfSize, 1, mconf_stream) != 1 || !SyncStream(mconf_stream)) {
      error = "unable to write its highest message number to MCONF.DAT";
      return false;
    }
  }
  const LastReadChange change{journal.conference, journal.keep_last_read, journal.kept_numbers};
  if (!RecordLastReadChange(change)) {
    error = "unable to write " + LastReadListPath();
    return false;
  }
  return true;
}

void FinishLastRead(const SupplementalFile& supplemental, const PackerScreen& screen) {
  const LastReadResult result = ApplyLastReadChanges(supplemental);
  for (const std::int64_t conference : result.without_entry) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Conference %" PRId64 " has no entry in USERS.SUP (MCONF.DAT grew during the "
                  "run): last-read pointers not reset.\n",
                  conference);
    screen.Notice(text);
  }
  if (result.outcome != LastReadOutcome::kDone && dos::InterruptionSignal() != 0) {
    dos::EndInterrupted("while setting the last-read pointers: the next run finishes them.");
  }
  switch (result.outcome) {
    case LastReadOutcome::kDone:
      return;
    case LastReadOutcome::kLocked:
      screen.Fatal("Unable to set the last-read pointers!",
                   "A user's record of USERS.SUP stayed locked by another program;",
                   "the next run finishes them.");
    case LastReadOutcome::kMisaligned: {
      char text[160];
      std::snprintf(text, sizeof text, "USERS.SUP is %" PRId64 " bytes, not whole records of %" PRId64
                    " bytes for %" PRId64 " users;", result.sup_bytes, supplemental.record_bytes(),
                    supplemental.users());
      screen.Fatal("Unable to set the last-read pointers!", text,
                   "orvcheck --fix lays it out again; the next run sets them.");
    }
    case LastReadOutcome::kWriteFailed:
      screen.Fatal("Unable to set the last-read pointers!",
                   ("Unable to write " + LastReadProgressPath() + " or " + LastReadListPath() +
                    ";").c_str(),
                   "the next run finishes them.");
  }
}

DeletedAttachments FinishPack(const PackJournal& journal) {
  const DeletedAttachments deleted = DeleteAttachments(journal.conference);
  if (!journal.backup) {
    for (const ConferenceFileKind& kind : kConferenceFiles) {
      DeleteFreeingInBackground(ConferencePath(journal.conference, kind.backup));
    }
  }
  SyncDirectory(WorkDirectory());
  DeleteIfPresent(JournalPath());
  SyncDirectory(WorkDirectory());
  return deleted;
}
