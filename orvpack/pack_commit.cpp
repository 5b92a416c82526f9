/*
 * Turns a pack into a journal unit and back, and carries out what remains once the new files are
 * in place. PackUnit writes what these later steps need into the unit's note, and PackOf reads the
 * same words back from a journal. ApplyRenumbering must succeed before FinishPacks runs, because
 * FinishPacks removes the journal that lets a later run repeat the work. FinishLastRead then works
 * from the list of changes that ApplyRenumbering recorded.
 */
#include "pack_commit.h"

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <sstream>

#include "conference_names.h"
#include "copy_file.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "dos/shared_stream.h"
#include "host_files.h"
#include "installation/installation.h"
#include "last_read.h"
#include "last_read_list.h"
#include "message_rules.h"
#include "messages/attachment_names.h"
#include "packer_screen.h"
#include "supplemental_file.h"

namespace {

constexpr std::string_view kUnitPrefix = "conference ";

// Reads the list as names ended by a zero byte and deletes each file named there, passing over
// entries that are not attachment names. The list itself goes last: if the run stops halfway, it
// is still there to be read again. Without a list both counts stay zero.
DeletedAttachments DeleteAttachments(const ConferenceHostPaths& paths) {
  DeletedAttachments deleted;
  std::ifstream list(paths.attachment_list, std::ios::binary);
  if (!list) return deleted;
  std::string name;
  while (std::getline(list, name, '\0')) {
    if (!msgbase::IsAttachmentName(name)) continue;
    const std::string path = dos::ResolveEntry(paths.work, name);
    // The size must be taken while the file still exists; a negative one keeps the file out of the
    // counts.
    const std::int64_t bytes = HostFileBytes(path);
    if (dos::RemoveFile(path, UnlinkFreeingInBackground) && bytes >= 0) {
      ++deleted.count;
      deleted.bytes += bytes;
    }
  }
  list.close();
  dos::RemoveFile(paths.attachment_list);
  return deleted;
}

}  // namespace

bool MarkMconfChanging(const installation::Installation& installation, std::FILE* mconf_stream,
                       std::string& error) {
  const std::string marker_path = MconfChangedMarkerPath(installation);
  if (HostFileExists(marker_path)) return true;
  // The copy comes before the marker. In the other order, a stop between the two would leave a
  // marker without a copy, and the next run would change MCONF.DAT with nothing kept.
  if (!CopyOpenFile(mconf_stream, installation.WorkFile("MCONF.DA$"))) {
    error = "unable to keep a copy of MCONF.DAT as MCONF.DA$ before changing it";
    return false;
  }
  constexpr std::string_view kMarker =
      "MCONF.DA$ holds MCONF.DAT from before an orvpack /R run that has not finished.\n";
  dos::FileReplacement marker;
  if (!marker.Create(marker_path)) {
    error = "unable to write " + marker_path;
    return false;
  }
  marker.WriteBytes(kMarker.data(), kMarker.size());
  if (!marker.Commit()) {
    error = "unable to write " + marker_path;
    return false;
  }
  return true;
}

dos::Journal PackJournalFile(const std::string& work) {
  dos::Journal journal(work, std::string(kJournalName));
  journal.SetRemover(UnlinkFreeingInBackground);
  return journal;
}

// For conference 12 with backups, renumbered to 3 messages, the unit is named "conference 12" and
// its note reads "backup 1 renumber 1 highest 3". If the last-read pointers are kept and the old
// numbers were 2, 5 and 9, " kept 3 2 5 9" follows, the first 3 being the count. PackOf expects
// exactly this order, so the two must change together.
dos::JournalUnit PackUnit(const JournaledPack& journaled, const std::array<std::string, 3>& staged) {
  const PackJournal& pack = journaled.pack;
  dos::JournalUnit unit{std::string(kUnitPrefix) + std::to_string(pack.conference), {}, {}};
  unit.note = std::string("backup ") + (pack.backup ? "1" : "0") + " renumber " +
              (pack.renumber ? "1" : "0") + " highest " + std::to_string(pack.highest);
  if (pack.keep_last_read) {
    unit.note += " kept " + std::to_string(pack.kept_numbers.size());
    for (const std::int32_t number : pack.kept_numbers) unit.note += ' ' + std::to_string(number);
  }
  for (std::size_t file = 0; file < kConferenceFiles.size(); ++file) {
    unit.entries.push_back({dos::ChangeKind::kReplace, staged[file], journaled.paths.live[file],
                            journaled.paths.backup[file]});
  }
  return unit;
}

std::optional<PackJournal> PackOf(const dos::JournalUnit& unit) {
  PackJournal pack;
  if (!unit.name.starts_with(kUnitPrefix)) return std::nullopt;
  std::istringstream name(unit.name.substr(kUnitPrefix.size()));
  std::istringstream note(unit.note);
  std::string key;
  // -1 means not read; the check at the end accepts only 0 and 1.
  int backup = -1, renumber = -1;
  name >> pack.conference;
  note >> key >> backup;
  if (key != "backup") return std::nullopt;
  // If the number before this could not be read, the stream has failed and `key` still holds the
  // earlier word, so the comparison below turns the unit away.
  note >> key >> renumber;
  if (key != "renumber") return std::nullopt;
  note >> key >> pack.highest;
  if (key != "highest") return std::nullopt;
  // The kept part is optional: a note that ends after the highest number leaves `keep_last_read`
  // false.
  if (note >> key) {
    std::size_t count = 0;
    if (key != "kept" || !(note >> count)) return std::nullopt;
    pack.keep_last_read = true;
    pack.kept_numbers.resize(count);
    for (std::int32_t& number : pack.kept_numbers) note >> number;
    // Fewer numbers than the count announces make the stream fail; merely reaching the end after
    // the last number does not.
    if (!note) return std::nullopt;
  }
  // A conference below 1 would give ApplyRenumbering a negative offset into MCONF.DAT.
  if (!name || pack.conference < 1 || (backup != 0 && backup != 1) ||
      (renumber != 0 && renumber != 1)) {
    return std::nullopt;
  }
  pack.backup = backup == 1;
  pack.renumber = renumber == 1;
  return pack;
}

std::string UnfinishedPackTitle(std::int64_t conference) {
  return "Unable to finish packing conference " + std::to_string(conference) + "!";
}

bool ApplyRenumbering(const installation::Installation& installation,
                      const std::vector<JournaledPack>& packs, std::FILE* mconf_stream,
                      std::string& error) {
  bool mconf_changed = false;
  std::vector<LastReadChange> changes;
  for (const auto& [pack, paths] : packs) {
    if (!pack.renumber) continue;
    // Records lie in conference order starting from 1: conference 1 is at offset 0, conference 3
    // at twice kMessConfSize.
    const std::int64_t offset = (pack.conference - 1) * static_cast<std::int64_t>(kMessConfSize);
    messconf record{};
    if (fseeko(mconf_stream, offset, SEEK_SET) != 0 ||
        dos::fsread(&record, kMessConfSize, 1, mconf_stream) != 1) {
      error = "unable to read its record of MCONF.DAT";
      return false;
    }
    // A record that already holds the number, as it may when this step is repeated, is left alone.
    // Otherwise the copy of MCONF.DAT must exist before the record is written.
    if (record.highest != pack.highest) {
      if (!MarkMconfChanging(installation, mconf_stream, error)) return false;
      record.highest = static_cast<std::int32_t>(pack.highest);
      // The read moved the position past the record, so it is set again; C also requires a
      // positioning call between reading and writing the same stream.
      if (fseeko(mconf_stream, offset, SEEK_SET) != 0 ||
          dos::fswrite(&record, kMessConfSize, 1, mconf_stream) != 1) {
        error = "unable to write its highest message number to MCONF.DAT";
        return false;
      }
      mconf_changed = true;
    }
    // Recorded even when `highest` was already right, since the message numbers below it may still
    // have changed.
    changes.push_back({pack.conference, pack.keep_last_read, pack.kept_numbers});
  }
  if (mconf_changed && !SyncStream(mconf_stream)) {
    error = "unable to write its highest message number to MCONF.DAT";
    return false;
  }
  if (!RecordLastReadChanges(installation, changes)) {
    error = "unable to write " + LastReadListPath(installation);
    return false;
  }
  return true;
}

void FinishLastRead(const SupplementalFile& supplemental, const PackerScreen& screen) {
  const LastReadResult result = ApplyLastReadChanges(supplemental);
  // These notices come before the outcome is acted on, because a fatal ending would leave them
  // unsaid.
  for (const std::int64_t conference : result.without_entry) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Conference %" PRId64 " has no entry in USERS.SUP (MCONF.DAT grew during the "
                  "run): last-read pointers not reset.\n",
                  conference);
    screen.Notice(text);
  }
  // Tested ahead of the outcome, so that an interrupted run is reported as interrupted and not as
  // a locked record or a failed write.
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
                   ("Unable to write " + LastReadProgressPath(supplemental.installation()) +
                    " or " + LastReadListPath(supplemental.installation()) + ";")
                       .c_str(),
                   "the next run finishes them.");
  }
}

std::vector<DeletedAttachments> FinishPacks(const std::vector<JournaledPack>& packs,
                                            dos::Journal& journal) {
  std::vector<DeletedAttachments> deleted;
  bool deletions = false;
  for (const auto& [pack, paths] : packs) {
    // Has to be asked before DeleteAttachments, which removes the list.
    deletions = deletions || HostFileExists(paths.attachment_list);
    // Each pack gets an entry, even one with zero counts: PackBatch matches the entries to its
    // conferences by position.
    deleted.push_back(DeleteAttachments(paths));
    if (!pack.backup) {
      deletions = true;
      for (const std::string& backup : paths.backup) {
        dos::RemoveFile(backup, UnlinkFreeingInBackground);
      }
    }
  }
  // The deletions reach the disk before the journal that repeats them goes;
  // with none, MWORK is as the journal's own sync left it.
  if (deletions && !packs.empty()) dos::SyncDirectory(packs.front().paths.work);
  // The next batch's journal line, or the end of the run, syncs MWORK.
  std::string error;
  journal.Remove(error, dos::Journal::RemovalSync::kWithTheNextSync);
  return deleted;
}
