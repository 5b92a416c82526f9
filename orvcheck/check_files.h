// Opening the installation's files for a check, and the check every record
// file shares: whole records only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report.h"
#include "shared_file.h"

// "<main directory>\MWORK\<name>" and "<main directory>\<name>" as DOS paths,
// and the names the report shows ("MWORK/<name>").
std::string WorkFile(std::string_view name);
std::string MainFile(std::string_view name);
std::string WorkLabel(std::string_view name);

// Opens a file to check it: deny-none, or deny-write while it may be repaired.
// A missing file gives false and no finding (the BBS creates its data files
// empty); a file in use or unreadable gives false and a warning.
bool OpenForCheck(SharedFile& file, const std::string& dos_path, const std::string& label,
                  int share, Report& report);

bool WorkFileExists(std::string_view name);

// A file (or part of it) that could not be read: "in use, not checked" when a
// node held it, else "could not be read, not checked" (warnings).
void ReportUnread(Report& report, const std::string& label, ReadOutcome outcome);

// The repair that moves a partial trailing record of `label` into its side
// file.
std::string TailRepair(const std::string& label);

// Whole records of `record_bytes` in the file; a partial trailing record is
// reported as an error that --fix mends by moving it to the side file.
std::int64_t WholeRecords(const ByteSource& file, std::size_t record_bytes,
                          const std::string& label, Report& report);
