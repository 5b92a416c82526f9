/*
 * Converts a file of fixed-size records into a staged new file and hands that to the journal to
 * replace the old one. Until the journal step, failures after the staged file is set up go through
 * one exit, which abandons it and reports the problem. After that step has begun, the journal's
 * own record decides whether the staged file is dropped or kept for the next run.
 */
#include "common/record_rewrite.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "common/files.h"
#include "dos/dos.h"
#include "dos/interruption.h"

namespace convert {

RewriteResult RewriteRecordFile(const RecordRewrite& job, Journal& journal, Progress& progress) {
  const std::string path = dos::ResolveEntry(job.dir, job.name);
  InputFile old_file;
  if (!old_file.Open(path)) return RewriteResult::kMissing;
  // Must not be 0, since the file's length is divided by it.
  const auto old_bytes = static_cast<std::int64_t>(job.old_bytes);
  if (old_file.Length() % old_bytes != 0) {
    progress.Report("%s is not in the %s layout (%" PRId64 " bytes, not whole %zu-byte records);"
                    " it is left as it was.\n",
                    job.name.c_str(), job.layout, old_file.Length(), job.old_bytes);
    return RewriteResult::kStopped;
  }
  RemoveStaleTemporariesBeside(path);
  OutputFile new_file;
  // An empty problem means an interruption: the new file is dropped without a report.
  const auto stop = [&](const std::string& problem) {
    new_file.Abandon();
    if (!problem.empty()) {
      progress.Report("%s; %s is left as it was.\n", problem.c_str(), job.name.c_str());
    }
    return RewriteResult::kStopped;
  };
  if (!new_file.Create(path)) {
    return stop("Cannot create a new " + job.name + ": " + new_file.ErrorText());
  }
  // With 512-byte old and 1280-byte new records, 1024 bytes are 2 records and become 2560. An
  // empty file passes the check too and gives an empty new one.
  const std::int64_t records = old_file.Length() / old_bytes;
  std::vector<char> old_record(job.old_bytes);
  std::vector<char> new_record(job.new_bytes);
  for (std::int64_t k = 1; k <= records; ++k) {
    if (dos::InterruptionSignal() != 0) return stop({});
    if (job.on_record) job.on_record(k, records);
    if (!old_file.Read(old_record.data(), old_record.size())) {
      return stop("Cannot read " + job.name + " whole");
    }
    // The buffer is reused, so bytes that convert leaves unset would otherwise carry over from the
    // previous record.
    std::fill(new_record.begin(), new_record.end(), '\0');
    job.convert(old_record.data(), new_record.data());
    if (!new_file.Write(new_record.data(), new_record.size())) {
      return stop("Cannot write " + new_file.TemporaryPath() + ": " + new_file.ErrorText());
    }
  }
  old_file.Close();
  // Comes before the journal step, so a failure here can still abandon the new file.
  if (!new_file.Prepare()) {
    return stop("Cannot write " + new_file.TemporaryPath() + ": " + new_file.ErrorText());
  }
  std::string problem;
  if (!journal.PutInPlace(job.unit, {{new_file, path}}, job.deletions, problem)) {
    // Once the journal holds the step, the staged file is the new version
    // the next run puts in place.
    if (journal.Done(job.unit)) {
      progress.Report("%s; run the program again to finish.\n", problem.c_str());
      return RewriteResult::kStopped;
    }
    return stop(problem);
  }
  return RewriteResult::kDone;
}

}  // namespace convert
