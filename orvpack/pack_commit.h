// Putting a packed conference in place, so that a crash at any moment loses
// nothing (see conference_packer.h for the whole scheme).
//
// Once the new files are complete, the journal MWORK\ORVPACK.JNL
// (dos/journal.h) takes the conference's unit, with the other units of its
// batch (pack_batch.h): the three new files, the live files they replace,
// the backup names that keep the previous ones, and in its note what remains
// to be done. From then on every step can be repeated after an interruption
// until the journal is removed: the next run finds the journal and finishes
// the same steps for every conference it names.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "conference_names.h"
#include "dos/journal.h"

class PackerScreen;
class SupplementalFile;
namespace installation {
class Installation;
}

struct PackJournal {
  std::int64_t conference = 0;
  bool backup = false;        // keep Mnnnn.PBR, .IBX, .TBT
  bool renumber = false;      // set `highest` and reset the last-read pointers
  std::int64_t highest = 0;   // message count after the pack
  // --keep-last-read: the kept messages' numbers before renumbering, in
  // file order (only with `renumber`).
  bool keep_last_read = false;
  std::vector<std::int32_t> kept_numbers;
};

// A conference's pack as its journal unit has it, with the conference's
// files.
struct JournaledPack {
  PackJournal pack;
  ConferenceHostPaths paths;
};

// The journal in MWORK (`work`, a host path); deleted backups give their
// space back on a thread of their own (UnlinkFreeingInBackground).
dos::Journal PackJournalFile(const std::string& work);

// The journal unit of steps 1 and 2 of a conference's pack: the new files
// (`staged`: header, index, text, as kConferenceFiles) put in place over the
// live files, each previous live file keeping the backup name (a hard link,
// so the live name never goes missing).
dos::JournalUnit PackUnit(const JournaledPack& journaled, const std::array<std::string, 3>& staged);
// The pack a journal's unit describes; nothing for a unit that is not one.
std::optional<PackJournal> PackOf(const dos::JournalUnit& unit);

// The first line of the fatal message when the new files of `conference`
// cannot be put in place: "Unable to finish packing conference n!".
std::string UnfinishedPackTitle(std::int64_t conference);

// Before the first change a /R run makes to MCONF.DAT: MCONF.DA$ takes a
// copy of MCONF.DAT as it is, and the marker MWORK\ORVPACK.RUN keeps a rerun
// after an interruption from replacing that copy with a changed MCONF.DAT.
// Nothing to do once the marker is there. False with `error` set when the
// copy or the marker cannot be written: MCONF.DAT must then not be changed.
bool MarkMconfChanging(const installation::Installation& installation, std::FILE* mconf_stream,
                       std::string& error);

// Step 3 (with /R): `highest` of each renumbered conference in MCONF.DAT
// (forced to the disk once for all), and their last-read changes added to
// the run's list in one append (applied to USERS.SUP by FinishLastRead).
// False with `error` set when MCONF.DAT's record cannot be read or written,
// or the list cannot be written: the journal then stays, so the next run
// does this step again.
bool ApplyRenumbering(const installation::Installation& installation,
                      const std::vector<JournaledPack>& packs, std::FILE* mconf_stream,
                      std::string& error);

// The last-read changes of the run (and of an interrupted one) applied to
// every user's record, once all renumbered conferences are in place. Ends
// the run with a fatal message when a user's record stays locked or the
// list cannot be updated; the next run then finishes the changes.
void FinishLastRead(const SupplementalFile& supplemental, const PackerScreen& screen);

// The attachments that finishing a pack deleted, and their bytes.
struct DeletedAttachments {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};

// Step 4, for every pack of the journal: the attachments of removed
// messages, the backups when the conference keeps none (MWORK synced once
// after what was deleted), and then the journal itself. The attachments
// each pack deleted, in the order of `packs`.
std::vector<DeletedAttachments> FinishPacks(const std::vector<JournaledPack>& packs,
                                            dos::Journal& journal);
