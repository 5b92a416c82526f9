// Export of conferences to mbox (one file per conference into a directory,
// or one conference to stdout) or to JSON Lines (to a file or stdout).
// A file is written whole under a temporary name and renamed into place
// when complete, so that an interrupted export never leaves half a file:
// Ctrl-C or SIGTERM (dos::CatchInterruptions) stops it between two messages
// and drops the file in hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "installation/installation.h"
#include "records/records.h"
#include "text_problems.h"

// The installation's name for Message-IDs: the slug of SYSDAT1.DAT's BBS
// name ("orvbbs" when it has none).
std::string InstallationSlug(const installation::Installation& installation);

// Exports conferences first..last of `conferences`. False (with `error`
// set) when an output could not be written or a conference not read; texts
// that could not be read whole go to `problems`.
bool ExportConferences(const installation::Installation& installation,
                       const std::vector<messconf>& conferences, std::int64_t first,
                       std::int64_t last, ExportFormat format, const std::string& output,
                       TextProblems& problems, std::string& error);

// "0003-general-discussion.mbox"
std::string MboxFileName(std::int64_t conference, const messconf& record);
