#include "installation_files.h"

#include "data/orvlib.h"
#include "data/orvlib_files.h"
#include "dos/dos.h"

namespace {

struct DataFile {
  const char* name;  // in MWORK
  const char* what;  // what the installation lacks without it
};

constexpr DataFile kDataFiles[] = {
    {"MCONF.DAT", "no message conferences"},
    {"USERS.DAT", "no user records"},
    {"USERS.SUP", "no last-read pointers"},
    {"USERS.IDX", "no user index"},
    {"FAREA.DAT", "no file areas"},
};
constexpr DataFile kAliasIndex{"ALIAS.IDX", "no alias index, although aliases are on"};

std::optional<std::string> Missing(const DataFile& file) {
  if (dos::Exists(WorkPath(file.name))) return std::nullopt;
  return std::string(file.what) + ": MWORK\\" + file.name + " is missing";
}

}  // namespace

std::optional<std::string> MissingDataFile() {
  for (const DataFile& file : kDataFiles) {
    if (auto missing = Missing(file)) return missing;
  }
  read_orvtel_sysobj();
  if (SYSDATA.aliases != 0) return Missing(kAliasIndex);
  return std::nullopt;
}
