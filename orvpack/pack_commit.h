// Putting a packed conference in place, so that a crash at any moment loses
// nothing (see conference_packer.h for the whole scheme).
//
// Once the new files are complete and on disk, the journal MWORK\ORVPACK.JNL
// records the conference and what remains to be done. From then on every
// step can be repeated after an interruption until the journal is removed:
// the next run finds the journal and finishes the same steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class PackerScreen;
class SupplementalFile;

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

// Writes the journal and forces it (and MWORK) to disk.
bool WriteJournal(const PackJournal& journal);
// The journal of an interrupted pack; nothing when there is none or when it
// was not written completely (then no file had been moved yet).
std::optional<PackJournal> ReadJournal();

// The first line of the fatal message when the new files of `conference`
// cannot be put in place: "Unable to finish packing conference n!".
std::string UnfinishedPackTitle(std::int64_t conference);

// Before the first change a /R run makes to MCONF.DAT: MCONF.DA$ takes a
// copy of MCONF.DAT as it is, and the marker MWORK\ORVPACK.RUN keeps a rerun
// after an interruption from replacing that copy with a changed MCONF.DAT.
// Nothing to do once the marker is there. False with `error` set when the
// copy or the marker cannot be written: MCONF.DAT must then not be changed.
bool MarkMconfChanging(std::FILE* mconf_stream, std::string& error);

// Step 1: each new file Mnnnn.$PT/$IX/$TX takes the live name; the previous
// live file keeps the backup name (a hard link, so the live name never goes
// missing). Files already swapped are left alone. False with `error` set
// when a name cannot be changed.
bool SwapInNewFiles(std::int64_t conference, std::string& error);

// Step 2 (with /R): `highest` of the conference in MCONF.DAT, and the
// conference's last-read change added to the run's list (applied to
// USERS.SUP by FinishLastRead). False with `error` set when MCONF.DAT's
// record cannot be read or written, or the list cannot be written: the
// journal then stays, so the next run does this step again.
bool ApplyRenumbering(const PackJournal& journal, std::FILE* mconf_stream,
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

// Step 3: the attachments of removed messages, the backups when the
// conference keeps none, and the journal itself.
DeletedAttachments FinishPack(const PackJournal& journal);
