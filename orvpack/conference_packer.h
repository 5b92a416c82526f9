// Packing one conference: the messages that stay are copied into new header,
// index and text files, each text at its new offset; the files are then put
// in place, the previous ones staying behind under the backup names
// Mnnnn.PBR, .IBX and .TBT (deleted at the end unless the conference keeps
// backups), exactly as the DOS packer left them.
//
// Crash safety. No message may be lost, whatever stops the run:
//
// - Writing. The live files Mnnnn.PTR, .IDX and .TXT stay where they are and are
//     held open deny-write for the whole pack, so no node can change them.
//     The new files are written beside them under temporary names
//     (".M0001.PTR.<pid>.<n>.tmp", also held deny-write); attachments of
//     removed messages are only listed (Mnnnn.$AT), not yet deleted.
//     Anything that goes wrong here (a file that cannot be opened, a failed
//     write, a full disk, files that do not match) ends with the new files
//     deleted: the conference is exactly as it was. A crash in this phase
//     leaves the new files and the list, which the next run deletes before
//     it does anything else.
// - Sealing. When the new files are complete their writing to the disk is
//     started, and the conference waits, its live files still held, in the
//     run's batch (pack_batch.h). The batch forces the new files of all its
//     conferences to disk, and then their units go into the journal
//     MWORK\ORVPACK.JNL (dos/journal.h) together.
// - Swapping. Per file, the previous backup is deleted, the live file gets the
//     backup name as a second name (hard link; plain rename where links are
//     not available), and the new file is renamed over the live name. MWORK
//     is synced. With /R, `highest` and the last-read pointers follow.
// - Clearing up. The listed attachments are deleted, then the backups unless the
//     conference keeps them, and last the journal.
// A run that finds a journal repeats the swapping and the clearing up for its
// conferences (each is harmless to repeat) before it touches anything else, so
// the backups are deleted only after the new files are safely in place. After
// a normal run no new file, list or journal remains in MWORK.
//
// A conference with nothing to remove is left as it is (with /R: when
// renumbering changes no number and no thread link; `highest` and the
// last-read pointers are still set): replacing it would only replace its
// backups, which may hold the only copy of what an earlier run removed.
// That is decided from its header (and with /R index) records before
// anything is written: its texts are not read, and no new file is made for
// it, so the faults of its texts do not stop it either. Ctrl-C or SIGTERM during
// phase 1 (dos::InterruptionSignal) ends the pack the way a failure does, with
// the conference as it was; from phase 2 on the pack is finished first.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "block_io.h"
#include "dos/shared_reader.h"
#include "message_rules.h"
#include "pack_commit.h"
#include "packer_screen.h"
#include "records/records.h"
#include "switches.h"

namespace installation {
class Installation;
}

// The reading windows and write buffers of the conference files, kept for
// the whole run.
struct PackBuffers {
  TransferBuffer headers;
  TransferBuffer indexes;
  TransferBuffer texts;
  // Each new file fills one buffer while the other is written behind.
  TransferBuffer new_headers[2];
  TransferBuffer new_indexes[2];
  TransferBuffer new_texts[2];
};

struct PackRun {
  explicit PackRun(const installation::Installation& installation) : installation(installation) {}

  const installation::Installation& installation;
  PackSwitches switches;
  PackerScreen* screen = nullptr;
  std::FILE* mconf_stream = nullptr;  // MCONF.DAT, held deny-write
  PackCounts totals;
  std::int64_t attachments_deleted = 0;
  // Bytes that the packed conferences' files (backups included) and their
  // deleted attachments no longer take; below 0 when kept backups grew.
  std::int64_t bytes_freed = 0;
  PackBuffers buffers;
};

enum class PackOutcome {
  kSealed,        // new files complete; `sealed` waits to be put in place
  kPacked,
  kUnchanged,     // nothing to remove, no number changed: files and backups untouched
  kNoHeaderFile,  // nothing to pack; nothing touched
  kNotPacked,     // left exactly as it was; `reason` says why
  kCancelled,     // stopped by Ctrl-C or SIGTERM; left exactly as it was
  kInterrupted,   // new files half in place; the journal lets the next run finish
};

// A conference whose new files are complete, waiting in the batch with its
// live files held deny-write so that no node changes them meanwhile.
struct SealedConference {
  JournaledPack journaled;
  std::array<std::string, 3> staged;  // host paths of the new files
  std::unique_ptr<std::array<dos::SharedReader, 3>> live;
  std::int64_t bytes_before = 0;  // its files' bytes, backups included, before the pack
  std::int64_t staged_bytes = 0;

  // Back to the state before the pack: only the new files go.
  void Abandon();
};

struct ConferenceResult {
  PackOutcome outcome = PackOutcome::kPacked;
  PackCounts counts;
  std::string reason;
  bool write_failed = false;  // kNotPacked: a new file could not be written (disk full?)
  std::unique_ptr<SealedConference> sealed;  // kSealed
};

ConferenceResult PackConference(std::int64_t conference, const messconf& record,
                                const msgbase::DosDate& cutoff, PackRun& run);
