// mksample: builds a sample OrvBBS installation (or the distribution files
// INSTALL copies), deterministic from a seed, at any size.
#include <iostream>

#include "distribution.h"
#include "installation.h"
#include "options.h"
#include "sample.h"
#include "sample_error.h"

// Exit status is 0 for a completed run, the usage or the version, and 1 for a bad command line or
// a SampleError. Errors go to stderr, so stdout carries just the requested text or summary.
int main(int argc, char** argv) {
  const ParseResult parsed = ParseOptions(argc, argv);
  if (parsed.outcome == ParseOutcome::kUsage) {
    std::cout << UsageText();
    return 0;
  }
  if (parsed.outcome == ParseOutcome::kVersion) {
    std::cout << "mksample (OrvBBS maintenance suite) 5.0\n";
    return 0;
  }
  if (parsed.outcome == ParseOutcome::kError) {
    std::cerr << "mksample: " << parsed.error << "\n(mksample --help shows the usage)\n";
    return 1;
  }
  const Options& options = parsed.options;

  try {
    if (options.distribution) {
      // This branch returns before PrepareInstallation, so the distribution files need no mapped
      // DOS drive: PrepareDirectory works with the host path alone.
      const std::string host_dir = PrepareDirectory(options.dir);
      const std::int64_t bytes = WriteDistribution(host_dir);
      std::cout << "Distribution files in " << host_dir << ": " << bytes << " bytes\n";
      return 0;
    }
    const Installation installation = PrepareInstallation(options.dir);
    const SampleSummary summary = BuildInstallation(installation, options);
    PrintSummary(std::cout, installation, options, summary);
  } catch (const SampleError& error) {
    // Files written before the error stay on disk; a later run truncates those it writes again.
    std::cerr << "mksample: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
