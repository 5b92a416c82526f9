// The dry run (--dry-run): what a pack with the same switches would remove
// from each conference and why, the attachments it would delete, the bytes it
// would free and what /R would renumber. Every file is opened read-only and
// deny-none, so that it is safe beside on-line nodes: nothing is written,
// locked, recovered or created.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "messages/message_date.h"
#include "packer_screen.h"
#include "records/records.h"
#include "switches.h"

namespace installation {
class Installation;
}

// What a pack would do to one conference, or to the whole run.
struct DryRunCounts {
  PackCounts counts;  // removed, saved, examined as the real run counts them
  std::int64_t deleted = 0;
  std::int64_t too_old = 0;           // older than the retention period
  std::int64_t received_private = 0;  // with /P
  std::int64_t attachments = 0;       // existing files a pack would delete
  std::int64_t attachment_bytes = 0;
  std::int64_t bytes_freed = 0;       // below 0 when kept backups would grow
  std::int64_t renumbered = 0;        // with /R: kept messages whose number changes
  std::int64_t links_changed = 0;     // with /R: reply links that change
  void Add(const DryRunCounts& other);
};

enum class DryRunOutcome { kWouldPack, kUnchanged, kNoHeaderFile, kWouldLeave };

struct DryRunConference {
  DryRunOutcome outcome = DryRunOutcome::kUnchanged;
  DryRunCounts counts;
  std::string fault;  // with kWouldLeave: why a real run leaves it as it is
};

// Surveys conference `conference` of the installation (MCONF.DAT record
// `record`, messages older than `cutoff` expire) as a pack with `switches`
// would take it, showing its counts and `totals` (the run's, kept up to
// date, as they were before the conference when it would be left as it is)
// in the window.
DryRunConference SurveyConference(const installation::Installation& installation,
                                  std::int64_t conference, const messconf& record,
                                  const msgbase::DosDate& cutoff, const PackSwitches& switches,
                                  PackerScreen& screen, PackCounts& totals);

// Ends a dry run that Ctrl-C, SIGTERM or SIGHUP stopped.
[[noreturn]] void EndInterruptedDryRun();

// The report's lines below a conference's counts line (or the totals line):
// the reasons and, with /R, the renumbering.
std::string DryRunDetails(const DryRunCounts& counts, bool renumber);
