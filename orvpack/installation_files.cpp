/*
 * Finds the first data file that an installation lacks and words the message for it. The fixed
 * table is checked in order; only when all of its files are there is SYSDAT1.DAT read, to learn
 * whether the alias index is needed as well.
 */
#include "installation_files.h"

#include <cstdio>

#include "dos/dos.h"
#include "dos/run_ending.h"
#include "dos/shared_stream.h"
#include "host_files.h"
#include "installation/installation.h"
#include "records/records.h"

namespace {

struct DataFile {
  const char* name;  // in MWORK
  const char* what;  // what the installation lacks without it
};

// The order decides which file is reported when several are missing. Without USERS.IDX alone the
// text is "no user index: MWORK\USERS.IDX is missing".
constexpr DataFile kDataFiles[] = {
    {"MCONF.DAT", "no message conferences"},
    {"USERS.DAT", "no user records"},
    {"USERS.SUP", "no last-read pointers"},
    {"USERS.IDX", "no user index"},
    {"FAREA.DAT", "no file areas"},
};
// Kept out of the table because its absence matters only when the alias flag is set.
constexpr DataFile kAliasIndex{"ALIAS.IDX", "no alias index, although aliases are on"};

std::optional<std::string> Missing(const installation::Installation& installation,
                                   const DataFile& file) {
  if (HostFileExists(installation.WorkFile(file.name))) return std::nullopt;
  return std::string(file.what) + ": MWORK\\" + file.name + " is missing";
}

// The alias flag of SYSDAT1.DAT; ends the program with the file's message
// when the record cannot be read.
bool AliasesEnabled(const installation::Installation& installation) {
  std::FILE* stream =
      dos::fsopen(installation.MainFile("SYSDAT1.DAT").c_str(), "rb", dos::kDenyNone);
  if (stream == nullptr) dos::EndFatal("\nUnable to open: SYSDAT1.DAT\n\n");
  sysdat1 record{};
  const bool read = dos::fsread(&record, kSysRecordSize, 1, stream) == 1;
  // Closed before the result is looked at, so both paths release the stream.
  std::fclose(stream);
  if (!read) dos::EndFatal("\nDisk read error: SYSDAT1.DAT\n\n");
  return record.aliases != 0;
}

}  // namespace

std::optional<std::string> MissingDataFile(const installation::Installation& installation) {
  for (const DataFile& file : kDataFiles) {
    if (auto missing = Missing(installation, file)) return missing;
  }
  if (AliasesEnabled(installation)) return Missing(installation, kAliasIndex);
  return std::nullopt;
}
