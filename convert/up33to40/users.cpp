// Steps 1 and 2: user records and the alias index.

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "data/records.h"
#include "dos/dostext.h"
#include "steps.h"

namespace up33to40 {

namespace {

// Copies the name (up to and including its NUL) into the alias field; a
// name too long for the field is copied as far as the record goes.
void CopyNameToAlias(userrec& user) {
  char* const record = reinterpret_cast<char*>(&user);
  const std::size_t name_bytes = strnlen(record, sizeof user) + 1;
  const std::size_t room = sizeof user - offsetof(userrec, useralias);
  std::memmove(user.useralias, record, std::min(name_bytes, room));
}

}  // namespace

UserStep ConvertUsers(const std::string& mwork, convert::Progress& progress) {
  UserStep step;
  const std::string dat_path = convert::PathIn(mwork, "USERS.DAT");
  const std::string bak_path = convert::PathIn(mwork, "USERS.BAK");
  convert::InputFile users;
  if (!users.Open(dat_path)) return step;
  if (users.Length() % kUserSize != 0) {
    progress.Report("USERS.DAT is not in the 3.3 layout (%" PRId64
                    " bytes, not whole 256-byte records); users not converted.\n\n",
                    users.Length());
    return step;
  }
  const std::int64_t count = users.Length() / static_cast<std::int64_t>(kUserSize);
  step.users = count;
  convert::RemoveFile(bak_path);
  convert::OutputFile converted;
  if (!converted.Create(bak_path)) {
    progress.Report("Cannot create %s: %s; users not converted.\n\n", bak_path.c_str(),
                    converted.ErrorText().c_str());
    return step;
  }
  progress.Print("1. Converting user data file: USERS.DAT\n");
  bool read_whole = true;
  for (std::int64_t i = 1; i <= count; ++i) {
    progress.Print("    Converting %" PRId64 " of %" PRId64 " user records.\r", i, count);
    userrec user{};
    if (!users.Read(&user, sizeof user)) {
      read_whole = false;
      break;
    }
    CopyNameToAlias(user);
    if (!converted.Write(&user, sizeof user)) break;
  }
  progress.Print("\n\n");
  users.Close();
  if (!read_whole) {
    converted.Discard();
    progress.Report("Cannot read USERS.DAT whole; it keeps its old form.\n\n");
    return step;
  }
  if (!converted.Commit() || !convert::ReplaceFile(bak_path, dat_path)) {
    progress.Report("Cannot write %s: %s; USERS.DAT keeps its old form.\n\n", bak_path.c_str(),
                    converted.ErrorText().c_str());
    converted.Discard();
    return step;
  }
  step.converted = true;
  return step;
}

void CreateAliasIndex(const std::string& mwork, convert::Progress& progress) {
  progress.Print("2. Creating alias index file: ALIAS.IDX\n\n");
  convert::InputFile user_index;
  if (!user_index.Open(convert::PathIn(mwork, "USERS.IDX"))) return;
  const std::string alias_path = convert::PathIn(mwork, "ALIAS.IDX");
  dos::TextWriter alias_index;
  if (!alias_index.Create(alias_path)) {
    progress.Report("Cannot create %s: %s.\n\n", alias_path.c_str(),
                    alias_index.ErrorText().c_str());
    return;
  }
  std::vector<char> block(64 * 1024);
  std::int64_t copied = 0;
  while (const std::size_t got = user_index.ReadSome(block.data(), block.size())) {
    alias_index.WriteBytes(block.data(), got);
    copied += static_cast<std::int64_t>(got);
  }
  if (user_index.Failed() || copied != user_index.Length()) {
    alias_index.Abandon();
    progress.Report("Cannot read USERS.IDX whole; ALIAS.IDX not made.\n\n");
    return;
  }
  if (!alias_index.Commit()) {
    progress.Report("Cannot write %s: %s; ALIAS.IDX not made.\n\n", alias_path.c_str(),
                    alias_index.ErrorText().c_str());
  }
}

}  // namespace up33to40
