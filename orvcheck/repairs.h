// What --fix repairs, and nothing else: each repair reads the files it
// changes afresh while it holds them deny-write, writes their new versions as
// one journaled batch (repair_batch.h), and marks the findings it mends as
// fixed. It never deletes a message or changes a text: bytes that leave a
// file go to a side file, and every changed file's previous version stays
// under its backup name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check_files.h"
#include "installation/installation.h"
#include "report.h"

// Each conference's header file cut to whole records (the partial one moved
// to its side file) and its index rebuilt from the headers, as the findings
// ask; conference by conference until Ctrl-C or SIGTERM asks to stop.
void RepairConferences(const installation::Installation& installation,
                       std::int64_t first, std::int64_t last, Report& report);

// MCONF.DAT: its partial trailing record moved out, and every `highest`
// below its conference's largest message number raised to it.
// `largest[c - 1]` is conference c's largest number found by the check.
void RepairConferenceFile(const installation::Installation& installation,
                          const std::vector<std::int64_t>& largest, Report& report);

// USERS.DAT's partial record moved out, USERS.IDX and ALIAS.IDX rebuilt from
// USERS.DAT, USERS.SUP brought to its size and its last-read pointers
// lowered to their conference's highest message (`highest[c - 1]`).
void RepairUserFiles(const installation::Installation& installation,
                     std::int64_t conferences, std::int64_t areas,
                     const std::vector<std::int64_t>& highest, Report& report);

// A partial trailing record of the record file `target` (FAREA.DAT,
// SYSDAT1.DAT, SYSDAT2.DAT) moved to its side file.
void RepairRecordFileTail(const installation::Installation& installation,
                          const CheckedFile& target, std::size_t record_bytes, Report& report);
