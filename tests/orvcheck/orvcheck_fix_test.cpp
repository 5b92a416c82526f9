// orvcheck --fix: what it repairs is repaired without losing a byte of any
// message, the previous versions stay beside the files, a sound installation
// is left alone, and ORVPACK can pack every repaired conference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "damage_cases.h"
#include "dos/dos.h"
#include "installation.h"
#include "records/records.h"

namespace {

namespace fs = std::filesystem;

// Maps each file's path below the main directory to its bytes. Two such maps are equal only if no
// file was added, removed, renamed or changed, and the relative keys are what lets Messages select
// by "MWORK/".
std::map<std::string, std::string> Tree(const Installation& bbs) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(bbs.dir())) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), bbs.dir()).string()] = bbs.Read(entry.path().string());
    }
  }
  return files;
}

// The message texts (TXT files) and the whole header records of every
// conference, which no repair may change.
std::map<std::string, std::string> Messages(const Installation& bbs) {
  std::map<std::string, std::string> messages;
  for (const auto& [name, bytes] : Tree(bbs)) {
    if (!name.starts_with("MWORK/M0")) continue;
    if (name.ends_with(".TXT")) messages[name] = bytes;
    // A partial header at the end is left out, because --fix may move it to a side file. With
    // 239-byte headers, a file of 36 headers and 14 stray bytes has 8618 bytes; 8618 % 239 is 14,
    // so the first 8604 are compared.
    if (name.ends_with(".PTR")) messages[name] = bytes.substr(0, bytes.size() - bytes.size() % kMessPtrSize);
  }
  return messages;
}

}  // namespace

// Runs the shared damage cases through --fix and then through a plain check. A case that can be
// repaired must end with status 0 both times; any other must be reported in the same words as
// before and keep status 2.
TEST(OrvcheckFix, EveryDamagedFixtureIsRepairedOrLeftAsItWas) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    const Installation bbs;
    const std::string finding = c.damage(bbs);
    // The finding's own words decide what is expected, so a damage case needs no separate flag for
    // whether it can be repaired.
    const bool fixable = finding.find("; --fix would ") != std::string::npos;
    // Taken after the damage and before the repair, so that the comparison at the end sees only
    // what --fix did.
    const auto messages = Messages(bbs);
    const RunResult fix = bbs.Check("--fix");
    EXPECT_EQ(fix.status, fixable ? 0 : 2) << fix.out << fix.err;
    if (fixable) {
      // The newline in front requires the repair to be reported after another line, the finding it
      // answers, and not as the first line.
      EXPECT_NE(fix.out.find("\nfixed "), std::string::npos) << fix.out;
    } else {
      EXPECT_TRUE(MatchesFinding(fix.out.substr(0, fix.out.find('\n')), finding)) << fix.out;
    }
    const RunResult again = bbs.Check();
    // Holds for the cases that were not repairable as well: one --fix run must not leave behind
    // anything that a second one would offer to repair.
    EXPECT_EQ(again.out.find("; --fix would"), std::string::npos) << again.out;
    EXPECT_EQ(again.status, fixable ? 0 : 2) << again.out;
    EXPECT_EQ(Messages(bbs), messages);
  }
}

// Comparing the whole tree also rules out new files, so a run with nothing to repair must not
// leave a backup, a side file or a journal behind.
TEST(OrvcheckFix, SoundInstallationIsLeftByteForByte) {
  const Installation bbs;
  const auto before = Tree(bbs);
  const RunResult run = bbs.Check("--fix");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "0 errors, 0 warnings, 0 fixed\n");
  EXPECT_EQ(Tree(bbs), before);
}

// Follows one repair from the damage to the check after it. The index must come back byte for byte
// from the headers alone, and the damaged version must be kept under the name that the "kept" line
// gives.
TEST(OrvcheckFix, RebuiltIndexKeepsItsPreviousVersionUnderTheNamedBackup) {
  const Installation bbs;
  const std::string index = bbs.Read(bbs.Work("M0001.IDX"));
  // Cuts off exactly one 16-byte record, so the index still has whole records, 35 of them, and
  // only the count gives the damage away.
  const std::string damaged = index.substr(0, index.size() - 16);
  bbs.Write(bbs.Work("M0001.IDX"), damaged);
  const RunResult run = bbs.Check("--fix");
  // Under --fix the finding loses its "--fix would" part, and a repaired error is counted as fixed
  // and no longer as an error, which is why the status is 0.
  EXPECT_EQ(run.out,
            "error MWORK/M0001.IDX has 35 records, M0001.PTR has 36\n"
            "kept MWORK/M0001.IDX as MWORK/M0001.ID~\n"
            "fixed MWORK/M0001.IDX rebuilt from M0001.PTR\n"
            "0 errors, 0 warnings, 1 fixed\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(bbs.Read(bbs.Work("M0001.IDX")), index);
  EXPECT_EQ(bbs.Read(bbs.Work("M0001.ID~")), damaged);
  // A journal still there would make the next run report an interrupted repair.
  EXPECT_FALSE(fs::exists(bbs.Work("ORVCHECK.JNL")));
  const RunResult again = bbs.Check();
  EXPECT_EQ(again.out,
            "note MWORK/M0001.ID~ is an older version of M0001.IDX kept by orvcheck --fix\n"
            "0 errors, 0 warnings, 0 fixed\n");
  EXPECT_EQ(again.status, 0);
}

// Ten bytes too many at the end of USERS.DAT must all be found again: the file gets back its whole
// records, USERS.DA# receives the ten bytes, and USERS.DA~ keeps the file as it was before the
// repair. Both names replace the last letter of the extension.
TEST(OrvcheckFix, PartialRecordGoesToTheSideFileAndNoByteIsLost) {
  const Installation bbs;
  const std::string users = bbs.Read(bbs.Work("USERS.DAT"));
  bbs.Write(bbs.Work("USERS.DAT"), users + "0123456789");
  const RunResult run = bbs.Check("--fix");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(bbs.Read(bbs.Work("USERS.DAT")), users);
  EXPECT_EQ(bbs.Read(bbs.Work("USERS.DA#")), "0123456789");
  EXPECT_EQ(bbs.Read(bbs.Work("USERS.DA~")), users + "0123456789");
  EXPECT_NE(run.out.find("fixed MWORK/USERS.DAT moved the partial record (10 bytes) to "
                         "MWORK/USERS.DA#\n"),
            std::string::npos)
      << run.out;
}

TEST(OrvcheckFix, AConferenceANodeHoldsIsSkipped) {
  const Installation bbs;
  bbs.Write(bbs.Work("M0001.IDX"), "");
  // The node opens the header file without denying anything to others, and even so the repair has
  // to stay away. It is the index that is damaged, but it would be rebuilt from this file.
  const dos::OpenResult node = dos::OpenShared(bbs.Work("M0001.PTR"), "r+b", dos::kDenyNone);
  ASSERT_NE(node.stream, nullptr);
  const RunResult run = bbs.Check("--fix");
  std::fclose(node.stream);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("error MWORK/M0001.PTR not fixed: it is in use by a node\n"),
            std::string::npos)
      << run.out;
  // The index must still be empty, so the skip covers the whole repair and not just the file in
  // use.
  EXPECT_EQ(bbs.Read(bbs.Work("M0001.IDX")), "");
}

// Three kinds of damage in two conferences: the index of conference 1 is cut to 100 bytes, which
// is 6 records and 4 bytes of a seventh, conference 3 gets a partial header, and its highest
// message number is set too low.
TEST(OrvcheckFix, OrvpackPacksEveryRepairedConference) {
  const Installation bbs;
  bbs.Write(bbs.Work("M0001.IDX"), bbs.Read(bbs.Work("M0001.IDX")).substr(0, 100));
  // A partial header whose file length is no whole number of another
  // release's headers either.
  bbs.Write(bbs.Work("M0003.PTR"), bbs.Read(bbs.Work("M0003.PTR")) + "partial header");
  messconf conference = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 3);
  conference.highest = 1;
  bbs.Put(bbs.Work("MCONF.DAT"), 3, conference);
  // orvpack has to object to the damaged files first; otherwise its success after the repair would
  // say nothing about --fix.
  EXPECT_EQ(bbs.Run("orvpack", "").status, 2);
  const RunResult fix = bbs.Check("--fix");
  EXPECT_EQ(fix.status, 0) << fix.out << fix.err;
  const RunResult pack = bbs.Run("orvpack", "");
  EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
  EXPECT_EQ(bbs.Check().status, 0);
}

TEST(OrvcheckFix, RepairsPreparedBeforeAKillArePutInPlaceByTheNextRun) {
  const Installation bbs;
  const std::string index = bbs.Read(bbs.Work("M0001.IDX"));
  bbs.Write(bbs.Work("M0001.IDX"), "broken");
  // What a run killed right after writing its journal leaves.
  bbs.Write(bbs.Work(".M0001.IDX.999999.0.tmp"), index);
  // The journal line names the prepared file, the file it replaces and the name under which the
  // old one is kept, separated by tabs. All three names are relative to MWORK.
  bbs.Write(bbs.Work("ORVCHECK.JNL"),
            "ORVBBS JOURNAL 2\nrepair\t\tR\t.M0001.IDX.999999.0.tmp\tM0001.IDX\tM0001.ID~\n");
  // Without --fix the interrupted repair is only reported. The next run of --fix can then still
  // find the journal and the prepared file and finish the work.
  const RunResult check = bbs.Check();
  EXPECT_NE(check.out.find("error MWORK/ORVCHECK.JNL an interrupted orvcheck --fix is not "
                           "finished; --fix would finish it\n"),
            std::string::npos)
      << check.out;
  const RunResult fix = bbs.Check("--fix");
  EXPECT_EQ(fix.status, 0) << fix.out << fix.err;
  // The bytes must be those of the prepared file, with the broken index moved to the backup name.
  // The journal and the temporary name have to be gone as well, so that a later run does not take
  // the repair for unfinished.
  EXPECT_EQ(bbs.Read(bbs.Work("M0001.IDX")), index);
  EXPECT_EQ(bbs.Read(bbs.Work("M0001.ID~")), "broken");
  EXPECT_FALSE(fs::exists(bbs.Work("ORVCHECK.JNL")));
  EXPECT_FALSE(fs::exists(bbs.Work(".M0001.IDX.999999.0.tmp")));
}

// The journal of a killed --fix of the version before this one is not
// followed, nor dropped: --fix says what to do and changes nothing.
TEST(OrvcheckFix, AJournalOfAnEarlierVersionIsRefusedNamingWhatToDo) {
  const Installation bbs;
  const std::string journal =
      "ORVCHECK JOURNAL 1\nreplace\t.M0001.IDX.999999.0.tmp\tMWORK/M0001.IDX\tMWORK/M0001.ID~\nEND\n";
  bbs.Write(bbs.Work("M0001.IDX"), "broken");
  bbs.Write(bbs.Work(".M0001.IDX.999999.0.tmp"), "new index");
  bbs.Write(bbs.Work("ORVCHECK.JNL"), journal);
  const RunResult fix = bbs.Check("--fix");
  EXPECT_EQ(fix.status, 1) << fix.out << fix.err;
  EXPECT_NE(fix.err.find("ORVCHECK.JNL was left by an interrupted run of an earlier version; "
                         "finish it with that version of orvcheck, then run this one"),
            std::string::npos)
      << fix.err;
  // The journal, the broken index and the prepared file must all be untouched, since the earlier
  // version still needs them to finish its own repair.
  EXPECT_EQ(bbs.Read(bbs.Work("ORVCHECK.JNL")), journal);
  EXPECT_EQ(bbs.Read(bbs.Work("M0001.IDX")), "broken");
  EXPECT_EQ(bbs.Read(bbs.Work(".M0001.IDX.999999.0.tmp")), "new index");
}

// MCONF.DAT or FAREA.DAT changed size after USERS.SUP was written: every
// user's entries stay at their conference's and area's place, whatever the
// conferences and areas added (zero) or removed (to the side file).
TEST(OrvcheckFix, USERSSUPIsLaidOutAnewForChangedCounts) {
  // A user's record holds a 10-byte entry for each conference and then a 2-byte word for each file
  // area. So the words start at 3 x 10 = 30, and the record has 30 + 2 x 2 = 34 bytes.
  constexpr std::size_t kUsers = 5, kRecord = 34, kAreasAt = 30;  // 3 conferences, 2 areas
  const struct {
    const char* name;
    std::function<void(const Installation&)> change;
    // The record a user's old record `old` becomes, and what it leaves.
    std::function<std::string(const std::string& old)> laid_out, removed;
    std::string finding;  // what the check says
  } cases[] = {
      {"a conference added",
       [](const Installation& bbs) {
         const std::string mconf = bbs.Read(bbs.Work("MCONF.DAT"));
         bbs.Write(bbs.Work("MCONF.DAT"), mconf + mconf.substr(mconf.size() - sizeof(messconf)));
       },
       [](const std::string& old) {
         // The new conference's entry goes between the old entries and the area words, not at the
         // end: 30 bytes, 10 zeros, then the 4 bytes of the words, 44 in all.
         return old.substr(0, kAreasAt) + std::string(10, '\0') + old.substr(kAreasAt);
       },
       [](const std::string&) { return std::string(); },
       "error MWORK/USERS.SUP is laid out for 3 conferences, 2 areas (5 users x 34 bytes); "
       "MCONF.DAT has 4; --fix would lay out each user's record for 4 conferences, 2 areas; the "
       "entries of conference 4 start at zero\n"},
      {"the last conference removed",
       [](const Installation& bbs) {
         const std::string mconf = bbs.Read(bbs.Work("MCONF.DAT"));
         // Keeps two of the three records. Each user's record then shrinks to 20 + 4 = 24 bytes,
         // and bytes 20 to 29, the entry of conference 3, belong in the side file.
         bbs.Write(bbs.Work("MCONF.DAT"), mconf.substr(0, 2 * sizeof(messconf)));
       },
       [](const std::string& old) { return old.substr(0, 20) + old.substr(kAreasAt); },
       [](const std::string& old) { return old.substr(20, 10); },
       // 34 bytes a user would be 2 conferences and 7 areas too.
       "error MWORK/USERS.SUP is laid out for 3 conferences, 2 areas (5 users x 34 bytes; 2 "
       "conferences, 7 areas would fit too, but lie further from the counts of MCONF.DAT and "
       "FAREA.DAT); MCONF.DAT has 2; --fix would lay out each user's record for 2 conferences, 2 "
       "areas; the entries of conference 3 go to USERS.SU#\n"},
      {"a file area added",
       [](const Installation& bbs) {
         const std::string areas = bbs.Read(bbs.Work("FAREA.DAT"));
         // A third area adds one word at the very end, so the old 34 bytes stay where they are and
         // the record grows to 36.
         bbs.Write(bbs.Work("FAREA.DAT"), areas + areas.substr(0, sizeof(farea)));
       },
       [](const std::string& old) { return old + std::string(2, '\0'); },
       [](const std::string&) { return std::string(); },
       "error MWORK/USERS.SUP is laid out for 3 conferences, 2 areas (5 users x 34 bytes); "
       "FAREA.DAT has 3; --fix would lay out each user's record for 3 conferences, 3 areas; the "
       "words of file area 3 start at zero\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation bbs;
    const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
    ASSERT_EQ(sup.size(), kUsers * kRecord);
    c.change(bbs);
    const RunResult check = bbs.Check();
    // Only the line about USERS.SUP is searched for, and the status is not tested, so other
    // findings that the changed counts may bring do not matter here.
    EXPECT_NE(check.out.find(c.finding), std::string::npos) << check.out;
    const RunResult fix = bbs.Check("--fix");
    EXPECT_NE(fix.out.find("fixed MWORK/USERS.SUP laid out each user's record for "),
              std::string::npos)
        << fix.out << fix.err;
    // Builds both files user by user, in file order. When the last conference is removed, that
    // gives 5 x 24 = 120 bytes for USERS.SUP and 5 x 10 = 50 bytes for the side file.
    std::string expected, side;
    for (std::size_t user = 0; user < kUsers; ++user) {
      const std::string old = sup.substr(user * kRecord, kRecord);
      expected += c.laid_out(old);
      side += c.removed(old);
    }
    EXPECT_EQ(bbs.Read(bbs.Work("USERS.SUP")), expected);
    EXPECT_EQ(bbs.Read(bbs.Work("USERS.SU~")), sup);
    // Where nothing is removed there must be no side file, not even an empty one.
    EXPECT_EQ(fs::exists(bbs.Work("USERS.SU#")), !side.empty());
    if (!side.empty()) {
      EXPECT_EQ(bbs.Read(bbs.Work("USERS.SU#")), side);
    }
    const RunResult again = bbs.Check();
    EXPECT_EQ(again.out.find("error MWORK/USERS.SUP"), std::string::npos) << again.out;
  }
}

// A last record cut short gains only entries that mean nothing: the missing
// entries start at zero, and an entry cut short inside moves to the side
// file and starts at zero too, since its bytes completed with zeros would
// read as a value nobody wrote.
TEST(OrvcheckFix, USERSSUPCutShortGainsOnlyZeroEntries) {
  constexpr std::size_t kSize = 5 * 34;  // 5 users, 3 conferences, 2 areas
  const struct {
    const char* name;
    std::size_t cut;      // bytes cut from the end
    std::size_t partial;  // bytes of the entry cut short that stay in the file
    const char* fixed;    // what --fix says it did
  } cases[] = {
      {"the last area's word cut short", 1, 1,
       "brought to 170 bytes (2 zero bytes added; the byte of user 5's word of file area 2, cut "
       "short, moved to MWORK/USERS.SU#)"},
      {"a conference's entry cut short", 7, 7,
       "brought to 170 bytes (14 zero bytes added; the 7 bytes of user 5's entry of conference "
       "3, cut short, moved to MWORK/USERS.SU#)"},
      {"the areas' words missing", 4, 0, "brought to 170 bytes (4 zero bytes added)"},
      {"the last record missing", 34, 0, "brought to 170 bytes (34 zero bytes added)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation bbs;
    std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
    ASSERT_EQ(sup.size(), kSize);
    // Where the last whole entry ends. With 7 bytes cut and 7 partial ones, that is 170 - 14 =
    // 156: user 5's record starts at 4 x 34 = 136, and the entry of conference 3 lies 20 bytes
    // into it.
    const std::size_t kept = kSize - c.cut - c.partial;
    // The bytes of the entry cut short are set to a value other than zero. Otherwise the test
    // could not tell whether they were moved out or simply left in place.
    sup.replace(kept, c.partial, std::string(c.partial, '\x08'));
    sup.resize(kSize - c.cut);
    bbs.Write(bbs.Work("USERS.SUP"), sup);
    const RunResult fix = bbs.Check("--fix");
    EXPECT_EQ(fix.status, 0) << fix.out << fix.err;
    EXPECT_NE(fix.out.find(std::string("fixed MWORK/USERS.SUP ") + c.fixed + "\n"),
              std::string::npos)
        << fix.out;
    // From `kept` on everything must be zero, the place of the partial entry included. In the
    // 7-byte case those are 14 bytes, 7 for what was moved and 7 for what was cut.
    EXPECT_EQ(bbs.Read(bbs.Work("USERS.SUP")),
              sup.substr(0, kept) + std::string(kSize - kept, '\0'));
    EXPECT_EQ(bbs.Read(bbs.Work("USERS.SU~")), sup);
    // A cut that falls between two entries leaves nothing to move, so there must be no side file
    // then.
    EXPECT_EQ(fs::exists(bbs.Work("USERS.SU#")), c.partial > 0);
    if (c.partial > 0) {
      EXPECT_EQ(bbs.Read(bbs.Work("USERS.SU#")), std::string(c.partial, '\x08'));
    }
    EXPECT_EQ(bbs.Check().status, 0);
  }
}

// A USERS.SUP whose size no layout explains may hold its records anywhere:
// --fix reports it and leaves it byte for byte, for the sysop to decide.
TEST(OrvcheckFix, USERSSUPOfNoLayoutIsLeftAsItIs) {
  const struct {
    const char* name;
    std::function<void(const Installation&)> damage;
  } cases[] = {
      {"a record and a part beyond the users",
       [](const Installation& bbs) {
         const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
         // Makes 170 + 34 + 3 = 207 bytes, which is no whole number of bytes for each of the 5
         // users.
         bbs.Write(bbs.Work("USERS.SUP"), sup + sup.substr(0, 34) + "@@@");
       }},
      {"short by more than a record",
       [](const Installation& bbs) {
         const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
         // Leaves 130 bytes, or 26 a user. Three conferences alone would need 30, and with 2 areas
         // the remaining 22 bytes are no whole number of 10-byte entries, so changing one count
         // does not explain the size.
         bbs.Write(bbs.Work("USERS.SUP"), sup.substr(0, sup.size() - 40));
       }},
      // MCONF.DAT's last record cut short leaves 2 conferences: 5 x 24 bytes,
      // which the 169 bytes left of USERS.SUP exceed by more than a record.
      {"MCONF.DAT and USERS.SUP both cut short",
       [](const Installation& bbs) {
         const std::string mconf = bbs.Read(bbs.Work("MCONF.DAT"));
         bbs.Write(bbs.Work("MCONF.DAT"), mconf.substr(0, mconf.size() - 1));
         const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
         bbs.Write(bbs.Work("USERS.SUP"), sup.substr(0, sup.size() - 1));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation bbs;
    c.damage(bbs);
    // Read after the damage, because these are the bytes that --fix has to leave alone and whose
    // number the finding must state.
    const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
    const RunResult fix = bbs.Check("--fix");
    EXPECT_EQ(fix.status, 2) << fix.out << fix.err;
    EXPECT_NE(fix.out.find("error MWORK/USERS.SUP is " + std::to_string(sup.size()) + " bytes"),
              std::string::npos)
        << fix.out;
    EXPECT_NE(fix.out.find("no layout with one of the counts of MCONF.DAT and FAREA.DAT changed "
                           "explains it"),
              std::string::npos)
        << fix.out;
    EXPECT_EQ(bbs.Read(bbs.Work("USERS.SUP")), sup);
    // With nothing repaired there must be neither a side file nor a backup.
    EXPECT_FALSE(fs::exists(bbs.Work("USERS.SU#")));
    EXPECT_FALSE(fs::exists(bbs.Work("USERS.SU~")));
  }
}

// A `highest` below 0 is raised as one below the largest message number:
// to that number, or to 0 in a conference without messages, and no user's
// last-read pointer is lowered below 0 on its account.
TEST(OrvcheckFix, NegativeHighestIsRaisedToTheLargestNumberOrZero) {
  const struct {
    const char* name;
    std::int64_t conference;
    // Spoils MCONF.DAT; returns the largest message number the conference has.
    std::function<std::int32_t(const Installation&)> damage;
    std::string finding;  // its finding, from "highest message number " on
  } cases[] = {
      {"a conference with messages", 1,
       [](const Installation& bbs) {
         messconf record = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 1);
         record.highest = -7;
         bbs.Put(bbs.Work("MCONF.DAT"), 1, record);
         const std::string headers = bbs.Read(bbs.Work("M0001.PTR"));
         // Takes the number from the last header, found by dividing the file's size by the record
         // size. This relies on the sample's last message having the largest number.
         return bbs.Get<messptr>(bbs.Work("M0001.PTR"),
                                 static_cast<std::int64_t>(headers.size() / sizeof(messptr)))
             .number;
       },
       "highest message number -7 is below the largest number "},
      {"a conference added without messages", 4,
       [](const Installation& bbs) {
         const std::string mconf = bbs.Read(bbs.Work("MCONF.DAT"));
         // Conference 4 is a copy of conference 3's record with another `highest`, appended to
         // MCONF.DAT. USERS.SUP has no entries for it yet, so the same run of --fix also has to
         // lay that file out anew.
         messconf record = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 3);
         record.highest = -1744851507;
         bbs.Write(bbs.Work("MCONF.DAT"),
                   mconf + std::string(reinterpret_cast<const char*>(&record), sizeof record));
         return 0;
       },
       "highest message number -1744851507 is below 0 (M0004.PTR holds no message); --fix "
       "would raise it to 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation bbs;
    // Besides spoiling the record, the call returns the value that `highest` must have after the
    // repair: the last message's number, or 0 where there is no message.
    const std::int32_t largest = c.damage(bbs);
    const std::string conference = std::to_string(c.conference);
    const RunResult check = bbs.Check();
    EXPECT_NE(check.out.find("error MWORK/MCONF.DAT:" + conference + " conference " + conference +
                             ": " + c.finding),
              std::string::npos)
        << check.out;
    const RunResult fix = bbs.Check("--fix");
    EXPECT_EQ(fix.status, 0) << fix.out << fix.err;
    const std::int32_t highest = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), c.conference).highest;
    EXPECT_EQ(highest, largest);
    const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
    // Derived from the repaired file, because the record length differs between the cases: 34
    // bytes with 3 conferences and 44 once conference 4 has been added.
    const std::size_t record = sup.size() / 5;
    for (std::size_t user = 0; user < 5; ++user) {
      messlmr entry;
      // Conference entries stand at the front of a user's record in conference order. For user 2
      // and conference 4 the entry starts at 44 + 3 x 10 = 74.
      std::memcpy(&entry, sup.data() + user * record + (c.conference - 1) * sizeof entry,
                  sizeof entry);
      const std::int32_t read = entry.lmsgread;  // a packed field: copied, not referenced
      EXPECT_GE(read, 0) << "user " << user + 1;
    }
    EXPECT_EQ(bbs.Check().status, 0);
  }
}

// SYSDAT1.DAT's new version is written in the main directory, which may be
// another file system than MWORK's: it and the main directory are synced
// before the journal's line that names it.
TEST(OrvcheckFix, EveryDirectoryWrittenIsSyncedBeforeTheJournal) {
  // Three stray bytes after SYSDAT1.DAT make --fix write a new version in the main directory. The
  // order of the logged sync and rename calls is then compared with the moment the journal is
  // synced.
  const Installation bbs;
  bbs.Write(bbs.dir() + "/SYSDAT1.DAT", bbs.Read(bbs.dir() + "/SYSDAT1.DAT") + "abc");
  // The log goes one level above the main directory, so it is not among the files that orvcheck
  // looks at.
  const std::string log = bbs.dir() + "/../sync.log";
  // The logging library is preloaded for this program only, as `env` belongs to its command line.
  // AddressSanitizer normally refuses to start when another library is loaded before its runtime,
  // so that check is turned off.
  const RunResult run =
      bbs.Run("orvcheck", "--fix",
              std::string("LD_PRELOAD=") + ORVCHECK_SYNC_LOG + " ORVTEST_SYNC_LOG=" + log +
                  " ASAN_OPTIONS=verify_asan_link_order=0");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The log is searched for resolved paths, so symbolic links in the temporary directory's path
  // have to be resolved here too.
  const std::string main_dir = fs::canonical(bbs.dir()).string();
  const std::string calls = bbs.Read(log);
  const std::size_t journal = calls.find("fsync " + main_dir + "/MWORK/ORVCHECK.JNL\n");
  ASSERT_NE(journal, std::string::npos) << calls;
  const std::string before_journal = calls.substr(0, journal);
  EXPECT_NE(before_journal.find("fsync " + main_dir + "/.SYSDAT1.DAT."), std::string::npos)
      << calls;
  // The newline ends the path, so this matches a sync of the main directory itself and not one of
  // a file below it.
  EXPECT_NE(before_journal.find("fsync " + main_dir + "\n"), std::string::npos) << calls;
  // No file may be put in place before the journal is on disk. A run stopped in between would
  // otherwise leave a change that no journal tells the next run about.
  EXPECT_EQ(before_journal.find("rename "), std::string::npos) << calls;
}

TEST(OrvcheckFix, ATemporaryFileOfARunningProcessIsLeftAlone) {
  const Installation bbs;
  // The name carries this test's own process id, which stays alive for the whole run of orvcheck.
  // The prepared files in the journal tests carry another number in the same place.
  const std::string live = bbs.Work(".USERS.SUP." + std::to_string(::getpid()) + ".0.tmp");
  bbs.Write(live, "being written");
  const RunResult run = bbs.Check("--fix");
  EXPECT_EQ(run.out, "0 errors, 0 warnings, 0 fixed\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(bbs.Read(live), "being written");
}

// The side file already holds bytes from an earlier repair. Overwriting them would lose data, so
// the repair of USERS.DAT is refused as a whole and the reason names the file to move away.
TEST(OrvcheckFix, ASideFileHoldingOtherBytesIsNeverOverwritten) {
  const Installation bbs;
  const std::string users = bbs.Read(bbs.Work("USERS.DAT"));
  bbs.Write(bbs.Work("USERS.DAT"), users + "0123456789");
  bbs.Write(bbs.Work("USERS.DA#"), "moved out before");
  const RunResult run = bbs.Check("--fix");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("error MWORK/USERS.DAT not fixed: MWORK/USERS.DA# already holds other "
                         "bytes; move it away first\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(bbs.Read(bbs.Work("USERS.DA#")), "moved out before");
  // The ten extra bytes must still be at the end, since they have not been stored anywhere else.
  EXPECT_EQ(bbs.Read(bbs.Work("USERS.DAT")), users + "0123456789");
}

// Repeats the one-record cut of the rebuilt index test with --json. The lines come in the same
// order as in the text output: the finding, the kept backup, the repair and the summary.
TEST(OrvcheckFix, JsonLinesNameTheRepairAndTheKeptBackup) {
  const Installation bbs;
  const std::string index = bbs.Read(bbs.Work("M0001.IDX"));
  bbs.Write(bbs.Work("M0001.IDX"), index.substr(0, index.size() - 16));
  const RunResult run = bbs.Check("--fix --json");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<nlohmann::json> lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0]["severity"], "error");
  EXPECT_EQ(lines[0]["fix"], "rebuild M0001.IDX from M0001.PTR");
  EXPECT_EQ(lines[1]["severity"], "kept");
  EXPECT_EQ(lines[1]["file"], "MWORK/M0001.IDX");
  EXPECT_EQ(lines[1]["backup"], "MWORK/M0001.ID~");
  EXPECT_EQ(lines[2]["severity"], "fixed");
  EXPECT_EQ(lines[2]["fixed"], true);
  EXPECT_EQ(lines[2]["message"], "rebuilt from M0001.PTR");
  // The whole object is compared, so an additional field in the summary would fail the test too.
  // The error from the first line is no longer counted, because it was repaired.
  EXPECT_EQ(lines[3]["summary"], (nlohmann::json{{"errors", 0}, {"warnings", 0}, {"fixed", 1}}));
}
