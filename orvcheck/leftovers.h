// What interrupted runs and earlier packs left in MWORK, and files that look
// like attachments although no message names them.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "installation/installation.h"
#include "report.h"

// The conferences of an unfinished pack (MWORK\ORVPACK.JNL: one batch of
// conferences), reported as an error: orvpack finishes them on its next run.
std::set<std::int64_t> CheckPackJournal(const installation::Installation& installation,
                                        Report& report);

// The journal of a post of orvmsg that is at work or was killed (a
// warning: orvmsg takes a killed post back on its next run).
void CheckPostJournal(const installation::Installation& installation, Report& report);

// --fix, which holds the run lock, so no orvmsg is at work: reports the
// journal of a killed post (a warning) and takes the post back as orvmsg
// would on its next run. One that cannot be taken back stays reported, and
// its journal stays.
void TakeBackUnfinishedPost(const installation::Installation& installation, Report& report);

// The packer's working files of an interrupted pack (warnings), and its
// backups older than the live files (notes).
void CheckPackLeftovers(const installation::Installation& installation, Report& report);

// The previous versions that orvcheck --fix kept (NAME.EX~) and that are
// older than their live files, in the main directory and MWORK (notes).
void CheckRepairBackups(const installation::Installation& installation, Report& report);

// Temporary files of our programs (".NAME.<pid>.<n>.tmp") whose process is
// gone, in the main directory and the directories in it: warnings that
// --fix mends by removing them. Names in `in_journal` are named by an
// unfinished run's journal, which puts them in place, and are not reported.
void CheckStaleTemporaries(const installation::Installation& installation,
                           const std::set<std::string>& in_journal, Report& report);
// Removes the stale temporary files that the check reported.
void RemoveStaleTemporaryFiles(const installation::Installation& installation,
                               const std::set<std::string>& in_journal, Report& report);

// Header, index and text files in MWORK of a conference beyond the
// `conferences` that MCONF.DAT holds, as a removed conference leaves them
// (notes: no program uses them).
void CheckStrayConferenceFiles(const installation::Installation& installation,
                               std::int64_t conferences, Report& report);

// Files in MWORK that may be attachments but that no header names.
// `named` holds the attachment names of every header as they stand there.
void CheckUnnamedAttachments(const installation::Installation& installation,
                             const std::set<std::string>& named, Report& report);
