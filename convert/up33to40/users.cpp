// Steps 1 and 2: user records and the alias index.

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "common/record_rewrite.h"
#include "dos/dos.h"
#include "records/records.h"
#include "steps.h"

namespace up33to40 {

namespace {

// The journal records each finished step under these names, so a resumed run recognises a step
// only while they stay the same.
constexpr const char* kUsersUnit = "USERS.DAT";
constexpr const char* kAliasUnit = "ALIAS.IDX";

// Copies the name (up to and including its NUL) into the alias field; a
// name too long for the field is copied as far as the record goes.
void CopyNameToAlias(userrec& user) {
  char* const record = reinterpret_cast<char*>(&user);
  // The scan stops at the record's end, so a name without a NUL gives sizeof user + 1 here, and
  // the minimum below keeps the copy inside the record.
  const std::size_t name_bytes = strnlen(record, sizeof user) + 1;
  const std::size_t room = sizeof user - offsetof(userrec, useralias);
  // Source and target share one record and overlap once the name reaches the alias field, which
  // memmove permits and memcpy does not.
  std::memmove(user.useralias, record, std::min(name_bytes, room));
}

}  // namespace

// The user count comes from the file length and holds before and after conversion, since the
// record size does not change. For the same reason the length cannot show whether the file is
// converted, so the journal has to.
UserStep ConvertUsers(const std::string& mwork, convert::Journal& journal,
                      convert::Progress& progress) {
  UserStep step;
  const std::int64_t length = convert::FileLength(dos::ResolveEntry(mwork, "USERS.DAT"));
  if (length < 0) return step;
  if (length % static_cast<std::int64_t>(kUserSize) == 0) {
    step.users = length / static_cast<std::int64_t>(kUserSize);
  }
  if (journal.Done(kUsersUnit)) {
    progress.Print("1. USERS.DAT is converted already.\n\n");
    step.converted = true;
    return step;
  }
  convert::RecordRewrite job;
  job.dir = mwork;
  job.name = "USERS.DAT";
  job.unit = kUsersUnit;
  job.layout = "3.3";
  job.old_bytes = kUserSize;
  job.new_bytes = kUserSize;
  job.convert = [](const char* old_record, char* new_record) {
    userrec user{};
    std::memcpy(&user, old_record, sizeof user);
    CopyNameToAlias(user);
    std::memcpy(new_record, &user, sizeof user);
  };
  bool announced = false;
  const auto announce = [&] {
    if (!announced) progress.Print("1. Converting user data file: USERS.DAT\n");
    announced = true;
  };
  job.on_record = [&](std::int64_t i, std::int64_t count) {
    announce();
    progress.Print("    Converting %" PRId64 " of %" PRId64 " user records.\r", i, count);
  };
  const convert::RewriteResult result = convert::RewriteRecordFile(job, journal, progress);
  // Without a user count the file was not whole records, and the step ends with no heading.
  // Otherwise announce() supplies the heading if no record did.
  if (result == convert::RewriteResult::kStopped && !step.users) return step;
  announce();
  progress.Print("\n\n");
  step.converted = result == convert::RewriteResult::kDone;
  return step;
}

// Copies USERS.IDX byte for byte, which suits aliases that step 1 has just made equal to the
// names.
void CreateAliasIndex(const std::string& mwork, convert::Journal& journal,
                      convert::Progress& progress) {
  progress.Print("2. Creating alias index file: ALIAS.IDX\n\n");
  if (journal.Done(kAliasUnit)) return;
  convert::InputFile user_index;
  if (!user_index.Open(dos::ResolveEntry(mwork, "USERS.IDX"))) return;
  const std::string alias_path = dos::ResolveEntry(mwork, "ALIAS.IDX");
  convert::RemoveStaleTemporariesBeside(alias_path);
  convert::OutputFile alias_index;
  if (!alias_index.Create(alias_path)) {
    progress.Report("Cannot create %s: %s.\n\n", alias_path.c_str(),
                    alias_index.ErrorText().c_str());
    return;
  }
  std::vector<char> block(64 * 1024);
  // A result of 0 ends the loop at the end of the file and on a read error alike, so Failed() and
  // the length comparison below decide whether the copy is whole.
  while (const std::size_t got = user_index.ReadSome(block.data(), block.size())) {
    alias_index.Write(block.data(), got);
  }
  const auto give_up = [&](const std::string& problem) {
    alias_index.Abandon();
    progress.Report("%s; ALIAS.IDX not made.\n\n", problem.c_str());
  };
  if (user_index.Failed() || alias_index.Position() != user_index.Length()) {
    return give_up("Cannot read USERS.IDX whole");
  }
  if (!alias_index.Prepare()) {
    return give_up("Cannot write " + alias_index.TemporaryPath() + ": " + alias_index.ErrorText());
  }
  std::string problem;
  if (!journal.PutInPlace(kAliasUnit, {{alias_index, alias_path}}, {}, problem)) {
    // A unit already marked done must not be abandoned even though PutInPlace failed: the next run
    // completes it from the journal.
    if (!journal.Done(kAliasUnit)) return give_up(problem);
    progress.Report("%s; run UP33TO40 again to finish.\n\n", problem.c_str());
  }
}

}  // namespace up33to40
