/*
 * Compares the user indexes and USERS.SUP with what USERS.DAT holds. The users are read once into
 * two lists of keys, whose length is the user count the later checks measure against. The indexes
 * are then walked entry by entry, while USERS.SUP is first judged by its size and then read in the
 * layout that size points to. Findings go into the shared report, with the name of a repair where
 * one applies.
 */
#include "user_check.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "check_files.h"
#include "dos/dos.h"
#include "messages/namekey.h"
#include "records/records.h"
#include "records/text.h"
#include "repair_names.h"
#include "shared_file.h"
#include "supplement_layout.h"

namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

// USERS.IDX or ALIAS.IDX: one entry per user, in key order, each with the
// key of its user's name (or alias).
void CheckNameIndex(const installation::Installation& installation, const char* name,
                    const std::vector<std::uint32_t>& keys, const char* what, int share,
                    Report& report) {
  const CheckedFile index_file = WorkFile(installation, name);
  const std::string& label = index_file.label();
  const std::string fix = std::string("rebuild ") + name + " from USERS.DAT";
  const auto users = static_cast<std::int64_t>(keys.size());
  const auto wrong = [&](std::int64_t record, const char* field, const std::string& message) {
    report.Add({Severity::kError, label, record, field, message, fix, name});
  };
  SharedFile file;
  if (!OpenForCheck(file, index_file, share, report)) {
    if (users > 0 && !dos::Exists(index_file.host())) wrong(0, "", "is missing");
    return;
  }
  // The division rounds down: with ten whole entries and a few bytes after them, `entries` is 10
  // and the remainder is reported as record 11.
  const std::int64_t entries = file.size_bytes() / static_cast<std::int64_t>(kUserIndexSize);
  if (file.size_bytes() % static_cast<std::int64_t>(kUserIndexSize) != 0) {
    wrong(entries + 1, "",
          "ends in a partial entry of " +
              std::to_string(file.size_bytes() % static_cast<std::int64_t>(kUserIndexSize)) +
              " bytes");
  }
  if (entries != users) {
    wrong(0, "", "has " + std::to_string(entries) + " entries for " + std::to_string(users) + " users");
  }
  // One flag per user, set when an entry names that user. If there are as many entries as users,
  // all in range and none a duplicate, every user has exactly one, so users left out need no
  // search of their own.
  std::vector<bool> seen(static_cast<std::size_t>(users), false);
  WindowReader reader(file);
  std::uint32_t previous_key = 0;
  for (std::int64_t i = 1; i <= entries; ++i) {
    const char* bytes = reader.At((i - 1) * static_cast<std::int64_t>(kUserIndexSize), kUserIndexSize);
    if (bytes == nullptr) {
      ReportUnread(report, label, reader.outcome());
      return;
    }
    userindex entry;
    std::memcpy(&entry, bytes, sizeof entry);
    // Equal keys count as in order, since different names can have the same key.
    if (i > 1 && entry.namecrc < previous_key) {
      wrong(i, "namecrc", "key " + Hex(entry.namecrc) + " is out of order (below " +
                              Hex(previous_key) + " of the entry before it)");
    }
    // Moves on even from a misplaced key: in 5, 9, 3, 7 only the 3 is reported, as 7 is then
    // compared with 3.
    previous_key = entry.namecrc;
    if (entry.usernum < 1 || entry.usernum > users) {
      wrong(i, "usernum", "names user " + std::to_string(entry.usernum) + ", but USERS.DAT has " +
                              std::to_string(users) + " users");
      // Such a number would index outside `seen` and `keys` below.
      continue;
    }
    const auto user = static_cast<std::size_t>(entry.usernum - 1);
    if (seen[user]) {
      wrong(i, "usernum", "is a second entry of user " + std::to_string(entry.usernum));
    }
    seen[user] = true;
    if (entry.namecrc != keys[user]) {
      wrong(i, "namecrc", "key " + Hex(entry.namecrc) + " is not the key " + Hex(keys[user]) +
                              " of the " + what + " of user " + std::to_string(entry.usernum));
    }
  }
}

// The finding for a USERS.SUP whose size is not users x the current record.
Finding SupplementSizeFinding(const SupplementFinding& shape, bool exists, std::int64_t size,
                              std::int64_t users, SupplementLayout current) {
  const std::string label = WorkLabel("USERS.SUP");
  const std::int64_t record_bytes = current.RecordBytes();
  const std::int64_t expected = users * record_bytes;
  const std::string sizes = std::to_string(users) + " users x " + std::to_string(record_bytes) +
                            " bytes = " + std::to_string(expected);
  const std::string is = exists ? "is " + std::to_string(size) + " bytes" : "is missing";
  switch (shape.shape) {
    case SupplementShape::kOtherLayout: {
      const SupplementLayout found = shape.found;
      std::string message = "is laid out for " + LayoutText(found) + " (" +
                            std::to_string(users) + " users x " +
                            std::to_string(found.RecordBytes()) + " bytes";
      if (shape.also_fits) {
        message += "; " + LayoutText(*shape.also_fits) +
                   " would fit too, but lie further from the counts of MCONF.DAT and FAREA.DAT";
      }
      // A layout found differs from the current one in a single count, so naming the file behind
      // that count is enough. The text also closes the parenthesis opened above.
      message += found.conferences != current.conferences
                     ? "); MCONF.DAT has " + std::to_string(current.conferences)
                     : "); FAREA.DAT has " + std::to_string(current.areas);
      return {Severity::kError, label, 0, "", message,
              "lay out each user's record for " + LayoutText(current) + RelayoutDetail(found, current),
              kSupplementRepair};
    }
    case SupplementShape::kShortLast: {
      const PartialEntry partial = FindPartialEntry(size, current);
      // The cut entry is moved away first, so its bytes have to be filled again as well. Five
      // users with three conferences and no areas need 5 x 30 = 150 bytes; a file of 147 ends 7
      // bytes into the last entry, so it goes back to 140 and gets 150 - 147 + 7 = 10 zero bytes.
      const std::string zeros =
          "add " + std::to_string(expected - size + partial.bytes) + " zero bytes";
      return {Severity::kError, label, 0, "", is + ", not " + sizes,
              partial.bytes == 0
                  ? zeros
                  : "move " + partial.what + " to " + SideFileName("USERS.SUP") + " and " + zeros,
              kSupplementRepair};
    }
    case SupplementShape::kSurplus:
      return {Severity::kError, label, 0, "", is + ", not " + sizes,
              "move the surplus " + std::to_string(size - expected) + " bytes to " +
                  SideFileName("USERS.SUP"),
              kSupplementRepair};
    // The caller does not ask for a finding on a sound file, so the text below speaks only of a
    // size that no layout explains. It offers no repair, as there is no known layout to start
    // from.
    case SupplementShape::kSound:
    case SupplementShape::kUnexplained:
      break;
  }
  return {Severity::kError, label, 0, "",
          is + ", not " + sizes + ", and no layout with one of the counts of MCONF.DAT and "
               "FAREA.DAT changed explains it; its last-read pointers are not checked",
          "", ""};
}

void CheckSupplement(const installation::Installation& installation, const UserCheckInput& input,
                     std::int64_t users, Report& report) {
  const CheckedFile sup = WorkFile(installation, "USERS.SUP");
  const std::string& label = sup.label();
  const SupplementLayout current{input.conferences, input.areas};
  SharedFile file;
  const bool opened = OpenForCheck(file, sup, input.share, report);
  // A file that exists but did not open says nothing about its layout. A missing one goes on with
  // size 0, so that it is judged like an empty file.
  if (!opened && dos::Exists(sup.host())) return;
  const std::int64_t size = opened ? file.size_bytes() : 0;
  const SupplementFinding shape = FindSupplementLayout(size, users, current);
  if (shape.shape != SupplementShape::kSound) {
    report.Add(SupplementSizeFinding(shape, opened, size, users, current));
  }
  // The pointers are read where the records' own layout has them.
  const std::int64_t record_bytes = shape.found.RecordBytes();
  // With neither conferences nor areas a record has no bytes, and the division below would be by
  // zero. An unexplained size gives no offsets to read at.
  if (!opened || record_bytes == 0 || shape.shape == SupplementShape::kUnexplained) return;

  // Leaves out both a last record cut short and anything beyond the last user: 147 bytes of
  // 30-byte records give 4 whole ones, even for five users.
  const std::int64_t whole = std::min(users, size / record_bytes);
  // Only conferences that both layouts have can be compared: a newer one has no entry in the file
  // yet, and a dropped one has no highest message. `input.highest` must have an element for each
  // conference up to `input.conferences`, as it is indexed without a check.
  const std::int64_t conferences = std::min(current.conferences, shape.found.conferences);
  WindowReader reader(file);
  for (std::int64_t user = 1; user <= whole; ++user) {
    for (std::int64_t c = 1; c <= conferences; ++c) {
      // For user 2 and conference 3 in 30-byte records this is 30 + 2 x 10 = 50.
      const std::int64_t offset = (user - 1) * record_bytes + (c - 1) * static_cast<std::int64_t>(kMessLmrSize);
      const char* bytes = reader.At(offset, kMessLmrSize);
      if (bytes == nullptr) {
        ReportUnread(report, label, reader.outcome());
        return;
      }
      messlmr entry;
      std::memcpy(&entry, bytes, sizeof entry);
      const std::int64_t highest = input.highest[static_cast<std::size_t>(c - 1)];
      if (entry.lmsgread <= highest) continue;
      report.Add({Severity::kWarning, label, user, "lmsgread",
                  "user " + std::to_string(user) + " has read up to message " +
                      std::to_string(entry.lmsgread) + " of conference " + std::to_string(c) +
                      ", above its highest message " + std::to_string(highest),
                  "lower it to " + std::to_string(highest), kSupplementRepair});
    }
  }
}

}  // namespace

// Element n - 1 of both lists belongs to user n, which is how CheckNameIndex looks keys up. The
// keys are appended, so `keys` has to come in empty, and after a failed read it holds only the
// users before that record.
ReadOutcome ReadUserKeys(ByteSource& users, std::int64_t count, UserKeys& keys) {
  keys.name.reserve(static_cast<std::size_t>(count));
  keys.alias.reserve(static_cast<std::size_t>(count));
  WindowReader reader(users);
  for (std::int64_t n = 1; n <= count; ++n) {
    const char* bytes = reader.At((n - 1) * static_cast<std::int64_t>(kUserSize), kUserSize);
    if (bytes == nullptr) return reader.outcome();
    userrec user;
    std::memcpy(&user, bytes, sizeof user);
    keys.name.push_back(msgbase::NameKey(TextOf(user.username)));
    keys.alias.push_back(msgbase::NameKey(TextOf(user.useralias)));
  }
  return ReadOutcome::kOk;
}

void CheckUserFiles(const installation::Installation& installation, const UserCheckInput& input,
                    Report& report) {
  const CheckedFile users_dat = WorkFile(installation, "USERS.DAT");
  SharedFile users_file;
  std::int64_t users = 0;
  if (OpenForCheck(users_file, users_dat, input.share, report)) {
    users = WholeRecords(users_file, kUserSize, users_dat, report);
  } else if (dos::Exists(users_dat.host())) {
    // The number of users is unknown here; going on with 0 would report every index entry as
    // naming a user who does not exist.
    return;
  }
  UserKeys keys;
  // When USERS.DAT is missing, `users` is 0 and the unopened file is not read. The files below are
  // then checked against no users at all.
  const ReadOutcome outcome = ReadUserKeys(users_file, users, keys);
  if (outcome != ReadOutcome::kOk) {
    ReportUnread(report, users_dat.label(), outcome);
    return;
  }
  users_file.Close();
  CheckNameIndex(installation, "USERS.IDX", keys.name, "name", input.share, report);
  if (input.aliases) {
    CheckNameIndex(installation, "ALIAS.IDX", keys.alias, "alias", input.share, report);
  }
  CheckSupplement(installation, input, users, report);
}
