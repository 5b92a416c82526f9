// A whole sample installation of one release.
#pragma once

#include <cstdint>
#include <ostream>

#include "installation.h"
#include "message_base.h"
#include "options.h"

// Filled by BuildInstallation from the writers' return values and the sizes of the plans, then
// read by PrintSummary.
struct SampleSummary {
  std::int64_t conferences = 0;
  std::int64_t conferences_with_messages = 0;
  MessageBaseSummary messages;
  std::int64_t users = 0;
  std::int64_t areas = 0;
  std::int64_t list_lines = 0;
  int display_files = 0;
};

// The directories must exist already, so PrepareInstallation comes first. A SampleError passes
// through to the caller.
SampleSummary BuildInstallation(const Installation& installation, const Options& options);

void PrintSummary(std::ostream& out, const Installation& installation, const Options& options,
                  const SampleSummary& summary);
