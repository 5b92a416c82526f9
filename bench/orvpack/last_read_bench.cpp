// The last-read pass of /R on its own: in the installation given, one change
// per conference of MCONF.DAT is listed as a /R run lists them, and the pass
// that applies them all to USERS.SUP is timed. Prints the seconds it took;
// bench/orvpack/last_read_vs_cp.sh sets it beside a durable copy of the file.
//
//   orvpack_last_read_bench MAIN_DIR [--keep-last-read]
//
// With --keep-last-read every change maps the pointers (the kept messages
// being every other one of 1 to 2,000) instead of resetting them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "installation/installation.h"
#include "last_read.h"
#include "last_read_list.h"
#include "supplemental_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvpack_last_read_bench MAIN_DIR [--keep-last-read]\n");
    return 1;
  }
  const bool keep = argc > 2 && std::strcmp(argv[2], "--keep-last-read") == 0;
  const installation::Installation installation = installation::Installation::At(argv[1]);
  const SupplementalFile supplemental = SupplementalFile::Open(installation);

  LastReadChange change;
  change.keep_place = keep;
  if (keep) {
    for (std::int32_t number = 2; number <= 2000; number += 2) change.kept_numbers.push_back(number);
  }
  std::vector<LastReadChange> changes;
  for (std::int64_t conference = 1; conference <= supplemental.conferences(); ++conference) {
    change.conference = conference;
    changes.push_back(change);
  }
  if (!RecordLastReadChanges(installation, changes)) {
    std::fprintf(stderr, "unable to write %s\n", LastReadListPath(installation).c_str());
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  const LastReadResult result = ApplyLastReadChanges(supplemental);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (result.outcome != LastReadOutcome::kDone) {
    std::fprintf(stderr, "the pass did not finish\n");
    return 1;
  }
  std::printf("%.4f\n", elapsed.count());
  return 0;
}
