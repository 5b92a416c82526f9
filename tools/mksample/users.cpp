/*
 * Makes up the users of a sample installation and writes their records, name indexes and read
 * positions in the layout of the chosen release. MakeCast comes first and fills three parallel
 * lists indexed by user. WriteUserFiles needs the posted counts to be final, because it copies
 * them into USERS.DAT. Each standing is drawn from a generator of its own, keyed by seed, user and
 * conference or area number, so the values are the same whether a file runs user by user or
 * conference by conference.
 */
#include "users.h"

#include <algorithm>
#include <cstring>

#include "message_base.h"
#include "messages/namekey.h"
#include "outfile.h"
#include "random.h"
#include "records/records.h"
#include "records/text.h"
#include "vocabulary.h"

namespace {

const char* const kCities[] = {"Springfield, IL", "Portland, OR", "Austin, TX",
                               "Bremen, Germany", "Lyon, France",  "Toronto, ON"};

// Where the BBS keeps a user's city, inside the bytes this system carries.
constexpr std::size_t kCityOffset = 41;

// A user's standing in one conference: the same values whether they are
// stored in USERS.SUP or in the old per-conference files.
messlmr StandingIn(std::uint64_t seed, std::size_t user, const ConferencePlan& conference) {
  // The key packs both numbers, so the result depends on no earlier call: user 2 in conference 5
  // gives key 0x20005.
  SampleRandom rng = SampleRandom::For(seed, SamplePart::kStanding,
                                       (user << 16) | static_cast<std::uint64_t>(conference.number));
  messlmr lmr{};
  lmr.queue = rng.PerMille(300);
  lmr.priv = rng.PerMille(100);
  // Rolls 0 to 2 mean nothing read, 3 to 5 mean read up to the highest message, and 6 to 9 pick a
  // point in that range.
  const std::uint32_t roll = rng.Below(10);
  if (roll < 3) lmr.lmsgread = 0;
  else if (roll < 6) lmr.lmsgread = conference.highest;
  else lmr.lmsgread = static_cast<std::int32_t>(rng.Between(0, conference.highest));
  lmr.waiting = static_cast<std::int16_t>(rng.PerMille(700) ? 0 : 1 + rng.Below(5));
  return lmr;
}

std::uint16_t FileUserWord(std::uint64_t seed, std::size_t user, const AreaPlan& area) {
  // Conferences and areas share kStanding, so 0x8000 keeps their keys apart: for user 2,
  // conference 5 has key 0x20005 and area 5 has 0x28005. This holds while both kinds of number
  // stay below 0x8000.
  SampleRandom rng = SampleRandom::For(seed, SamplePart::kStanding,
                                       (user << 16) | (0x8000u + static_cast<std::uint64_t>(area.number)));
  return static_cast<std::uint16_t>(rng.Below(25));
}

void WriteUsersDat(const Installation& installation, const Options& options, const Cast& cast) {
  OutFile file(installation.HostFile("MWORK", "USERS.DAT"));
  // One generator serves the whole loop, so adding, dropping or moving a draw changes the data of
  // the users after it.
  SampleRandom rng = SampleRandom::For(options.seed, SamplePart::kUsers);
  const bool has_alias_field = options.release == Release::k50 || options.release == Release::k4x;
  for (std::size_t i = 0; i < cast.names.size(); ++i) {
    userrec user{};
    SetText(user.username, cast.names[i]);
    const std::string_view city = rng.Pick(kCities);
    // Copies the letters without a NUL, into a record that `user{}` has cleared.
    std::memcpy(user.username + kCityOffset, city.data(), city.size());
    user.posted = cast.posted[i];
    // User 0 is the sysop and gets 100 without a draw; the others get 10, 20 or 30.
    const std::int16_t security = i == 0 ? 100 : static_cast<std::int16_t>(10 + 10 * rng.Below(3));
    const std::int32_t calls = static_cast<std::int32_t>(1 + rng.Below(2000));
    // Security takes bytes 0 and 1 of bbs1 and calls takes bytes 2 to 5. memcpy makes the store at
    // offset 2 valid whatever its alignment.
    std::memcpy(user.bbs1, &security, sizeof security);
    std::memcpy(user.bbs1 + 2, &calls, sizeof calls);
    // Filled even when aliases are off; the alias then equals the name, and only ALIAS.IDX is left
    // out.
    if (has_alias_field) SetText(user.useralias, cast.aliases[i]);
    file.Put(user);
  }
  file.Close();
}

void WriteNameIndex(const Installation& installation, const char* name,
                    const std::vector<std::string>& keys) {
  std::vector<std::uint32_t> name_keys;
  name_keys.reserve(keys.size());
  // Keys are added in user order, so a key's position is its user's index in USERS.DAT.
  for (const std::string& key : keys) name_keys.push_back(msgbase::NameKey(key));
  OutFile file(installation.HostFile("MWORK", name));
  // The sample's user count stays far below what an index can number.
  const std::vector<userindex> index = msgbase::NameIndex(name_keys).value();
  for (const userindex& entry : index) file.Put(entry);
  file.Close();
}

void WriteSupplemental(const Installation& installation, const Options& options,
                       const Cast& cast, const std::vector<ConferencePlan>& conferences,
                       const std::vector<AreaPlan>& areas) {
  OutFile file(installation.HostFile("MWORK", "USERS.SUP"));
  for (std::size_t user = 0; user < cast.names.size(); ++user) {
    // A user's row is one messlmr per conference, then one word per area, both in vector order.
    // Nothing in the row names its conference or area; position alone tells.
    for (const ConferencePlan& conference : conferences)
      file.Put(StandingIn(options.seed, user, conference));
    for (const AreaPlan& area : areas) file.Put(FileUserWord(options.seed, user, area));
  }
  file.Close();
}

std::string NumberedName(char letter, int number, const char* extension) {
  char name[16];
  // 'M', 7 and "LMR" give M0007.LMR. The width pads but does not cut, so a number above 9999 makes
  // a longer name.
  std::snprintf(name, sizeof name, "%c%04d.%s", letter, number, extension);
  return name;
}

// Release 3.3 and before: Mnnnn.LMR (queue, priv, lmsgread) and Mnnnn.WAT
// (waiting) per conference, Fnnnn.USR per area, one entry per user.
void WritePerAreaFiles(const Installation& installation, const Options& options,
                       const Cast& cast, const std::vector<ConferencePlan>& conferences,
                       const std::vector<AreaPlan>& areas) {
  for (const ConferencePlan& conference : conferences) {
    OutFile lmr(installation.HostFile("MWORK", NumberedName('M', conference.number, "LMR")));
    OutFile wat(installation.HostFile("MWORK", NumberedName('M', conference.number, "WAT")));
    for (std::size_t user = 0; user < cast.names.size(); ++user) {
      const messlmr standing = StandingIn(options.seed, user, conference);
      // Writes just the part of the struct in front of `waiting`, so that field must stay behind
      // the others in messlmr. The same standing supplies the .WAT entry.
      lmr.Write(&standing, offsetof(messlmr, waiting));
      wat.Put(standing.waiting);
    }
    lmr.Close();
    wat.Close();
  }
  for (const AreaPlan& area : areas) {
    OutFile usr(installation.HostFile("MWORK", NumberedName('F', area.number, "USR")));
    for (std::size_t user = 0; user < cast.names.size(); ++user)
      usr.Put(FileUserWord(options.seed, user, area));
    usr.Close();
  }
}

}  // namespace

// The lists grow in step, and the writers index all three by one user number without checking.
// With aliases on, indexes 1, 5, 9 and so on keep their names.
Cast MakeCast(const Options& options) {
  Cast cast;
  const auto users = static_cast<std::uint32_t>(options.users);
  for (std::uint32_t i = 0; i < users; ++i) {
    cast.names.push_back(PersonName(i));
    // With aliases on, every fourth user goes by the own name.
    cast.aliases.push_back(options.aliases && i % 4 != 1 ? HandleName(i) : cast.names.back());
  }
  cast.posted.assign(users, 0);
  return cast;
}

void WriteUserFiles(const Installation& installation, const Options& options, const Cast& cast,
                    const std::vector<ConferencePlan>& conferences,
                    const std::vector<AreaPlan>& areas) {
  WriteUsersDat(installation, options, cast);
  WriteNameIndex(installation, "USERS.IDX", cast.names);
  if (options.release == Release::k50 || options.release == Release::k4x) {
    if (options.aliases) WriteNameIndex(installation, "ALIAS.IDX", cast.aliases);
    WriteSupplemental(installation, options, cast, conferences, areas);
  } else {
    WritePerAreaFiles(installation, options, cast, conferences, areas);
  }
}
