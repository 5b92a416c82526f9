// The user files: USERS.DAT, its name indexes USERS.IDX and ALIAS.IDX, and
// USERS.SUP with every user's last-read pointers.
#pragma once

#include <cstdint>
#include <vector>

#include "byte_source.h"
#include "installation/installation.h"
#include "report.h"

struct UserCheckInput {
  bool aliases = false;                 // SYSDAT1.DAT's alias flag: ALIAS.IDX is kept
  std::int64_t conferences = 0;         // whole MCONF.DAT records
  std::int64_t areas = 0;               // whole FAREA.DAT records
  // Per conference (index 0 = conference 1): the highest message number it
  // has once repaired (its `highest`, raised to its largest number and to 0).
  std::vector<std::int64_t> highest;
  int share = 0;                        // sharing mode of the opens
};

// The repairs of the user files, one each.
inline constexpr const char* kUsersIndexRepair = "USERS.IDX";
inline constexpr const char* kAliasIndexRepair = "ALIAS.IDX";
inline constexpr const char* kSupplementRepair = "USERS.SUP";

void CheckUserFiles(const installation::Installation& installation, const UserCheckInput& input,
                    Report& report);

// The name keys of USERS.DAT's first `count` users, in user order: of each
// user's name and of each alias. Anything but kOk when a record could not be
// read.
struct UserKeys {
  std::vector<std::uint32_t> name;
  std::vector<std::uint32_t> alias;
};
ReadOutcome ReadUserKeys(ByteSource& users, std::int64_t count, UserKeys& keys);

