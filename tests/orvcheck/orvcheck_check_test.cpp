// orvcheck without --fix: every broken invariant of a sound mksample
// installation is found once, with its exact words, and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "damage_cases.h"
#include "dos/dos.h"
#include "installation.h"
#include "records/records.h"
#include "records/text.h"

namespace {

namespace fs = std::filesystem;

// The baseline for the damage cases: the undamaged sample gives no finding, so what a spoiled one
// reports comes from its damage. Installation::Run has already cut the heading from run.out, which
// leaves the summary alone.
TEST(OrvcheckFindings, SoundSampleHasNothingToReport) {
  const Installation bbs;
  const RunResult run = bbs.Check();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "0 errors, 0 warnings, 0 fixed\n");
  EXPECT_EQ(run.err, "");
}

// Each case gets its own installation, so no damage carries over to the next. The case spoils it
// and returns the line to expect; the first line of the output is matched against that, and all
// that follows must be the summary, so a second finding makes the test fail.
TEST(OrvcheckFindings, EachBrokenInvariantIsFoundOnceInWords) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    const Installation bbs;
    const std::string expected = c.damage(bbs);
    // The expected line decides the count: one that starts with "error" must be counted as one
    // error, any other as one warning.
    const std::string summary =
        expected.starts_with("error") ? "1 error, 0 warnings, 0 fixed" : "0 errors, 1 warning, 0 fixed";
    const RunResult run = bbs.Check();
    const std::size_t end = run.out.find('\n');
    EXPECT_TRUE(MatchesFinding(run.out.substr(0, end), expected)) << run.out;
    // Without a newline in the output, `end` is npos, end + 1 wraps to 0 and the whole output is
    // compared, so the test fails here instead of throwing.
    EXPECT_EQ(run.out.substr(end + 1), summary + "\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
  }
}

// The installation is damaged first, since a run with nothing to repair would have little reason
// to write. The index keeps two of its 16-byte records and USERS.SUP becomes empty; after the
// check the names and bytes of the files below the main directory must be what they were before
// it.
TEST(OrvcheckFindings, CheckingWritesNothing) {
  const Installation bbs;
  bbs.Write(bbs.Work("M0001.IDX"), bbs.Read(bbs.Work("M0001.IDX")).substr(0, 32));
  bbs.Write(bbs.Work("USERS.SUP"), "");
  const auto tree = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(bbs.dir())) {
      if (entry.is_regular_file()) files.emplace_back(entry.path().string(), bbs.Read(entry.path().string()));
    }
    // Directory iteration has no fixed order, so the list is sorted by path to make two of them
    // comparable.
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = tree();
  // Status 2 confirms that the check did meet the damage, without which the comparison after it
  // would prove little.
  EXPECT_EQ(bbs.Check().status, 2);
  EXPECT_EQ(tree(), before);
}

// Raises the number in index record 5 by 1000, so that it no longer agrees with its header, and
// reads the finding back as JSON. Record numbers count from 1 both in Get and Put and in the
// output, hence the 5 in both places.
TEST(OrvcheckFindings, JsonLinesCarryEveryField) {
  const Installation bbs;
  messidx entry = bbs.Get<messidx>(bbs.Work("M0001.IDX"), 5);
  entry.number += 1000;
  bbs.Put(bbs.Work("M0001.IDX"), 5, entry);
  const RunResult run = bbs.Check("--json");
  EXPECT_EQ(run.status, 2);
  const std::vector<nlohmann::json> lines = JsonLines(run.out);
  // An ASSERT, because the lines below index both elements: the finding comes first and the
  // summary object last.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0]["severity"], "error");
  EXPECT_EQ(lines[0]["file"], "MWORK/M0001.IDX");
  EXPECT_EQ(lines[0]["record"], 5);
  EXPECT_EQ(lines[0]["field"], "number");
  EXPECT_EQ(lines[0]["fix"], "rebuild M0001.IDX from M0001.PTR");
  EXPECT_EQ(lines[0]["fixed"], false);
  EXPECT_TRUE(lines[0]["message"].get<std::string>().starts_with("number "));
  EXPECT_EQ(lines[1]["summary"]["errors"], 1);
}

// The header file is held open with deny-all while the checker runs. That gives one warning, and
// since the whole output is compared, the files that depend on it, such as its index, must bring
// no findings of their own.
TEST(OrvcheckFindings, AFileANodeHoldsIsInUseNotChecked) {
  const Installation bbs;
  const dos::OpenResult held = dos::OpenShared(bbs.Work("M0001.PTR"), "r+b", dos::kDenyAll);
  ASSERT_NE(held.stream, nullptr);
  const RunResult run = bbs.Check();
  // The stream has to stay open until the run is over, as it is what keeps the checker out.
  std::fclose(held.stream);
  EXPECT_EQ(run.out, "warning MWORK/M0001.PTR in use, not checked\n0 errors, 1 warning, 0 fixed\n");
  EXPECT_EQ(run.status, 2);
}

// Header 5 takes over header 4's text offset and keeps its other fields, so both point at the same
// text. The exact comparison shows that this does not even bring a note.
TEST(OrvcheckFindings, TwoHeadersMayShareOneTextRecord) {
  const Installation bbs;
  messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 5);
  header.offset = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 4).offset;
  bbs.Put(bbs.Work("M0001.PTR"), 5, header);
  const RunResult run = bbs.Check();
  EXPECT_EQ(run.out, "0 errors, 0 warnings, 0 fixed\n");
  EXPECT_EQ(run.status, 0);
}

// Without ORVBBS_DRIVE_C the main directory's drive is inferred from the
// directory the checker runs in; FAREA.DAT's list paths on that drive
// resolve through it as well.
TEST(OrvcheckFindings, ListPathsResolveOnTheInferredDrive) {
  const Installation bbs;
  // Run puts this after its own ORVBBS_DRIVE_C and the later assignment wins, so the mapping that
  // other tests run with is gone.
  const std::string unmapped = "ORVBBS_DRIVE_C=";
  const RunResult sound = bbs.Run("orvcheck", "", unmapped);
  EXPECT_EQ(sound.out, "0 errors, 0 warnings, 0 fixed\n") << sound.err;
  EXPECT_EQ(sound.status, 0);

  const farea area = bbs.Get<farea>(bbs.Work("FAREA.DAT"), 1);
  const std::string path(TextOf(area.listpath));
  // The case needs a list path that names a drive. The file itself is looked up under FILES by
  // what follows the last backslash, and the ASSERT on its removal shows that it was there during
  // the sound run.
  ASSERT_TRUE(path.starts_with("C:\\")) << path;
  ASSERT_TRUE(fs::remove(bbs.dir() + "/FILES/" + path.substr(path.rfind('\\') + 1)));
  const RunResult missing = bbs.Run("orvcheck", "", unmapped);
  EXPECT_EQ(missing.out, "error MWORK/FAREA.DAT:1 area 1 \"" + std::string(TextOf(area.name)) +
                             "\": the file list " + path + " does not exist\n" +
                             "1 error, 0 warnings, 0 fixed\n");
  EXPECT_EQ(missing.status, 2);
}

// What ORVPACK leaves after a normal run is sound: a reply whose message was
// packed away is a note, and notes leave the status 0.
TEST(OrvcheckVerdict, WhatOrvpackLeavesChecksClean) {
  // Packs once without arguments and once with /R, each time in a new installation. Notes may
  // stand before the summary, hence ends_with; with --quiet even the summary must be gone when
  // there are no errors or warnings.
  for (const char* args : {"", "/R"}) {
    SCOPED_TRACE(std::string("orvpack ") + args);
    const Installation bbs("--seed 1");  // mksample's default sample
    ASSERT_EQ(bbs.Run("orvpack", args).status, 0);
    const RunResult run = bbs.Check();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with("0 errors, 0 warnings, 0 fixed\n")) << run.out;
    const RunResult quiet = bbs.Check("--quiet");
    EXPECT_EQ(quiet.out, "");
    EXPECT_FALSE(quiet.heading);  // cron mails nothing
    EXPECT_EQ(quiet.status, 0);
  }
}

// After a plain pack, replies to packed-away messages are one note per
// conference.
TEST(OrvcheckVerdict, RepliesToPackedAwayMessagesAreNotes) {
  const Installation bbs("--seed 1");
  ASSERT_EQ(bbs.Run("orvpack", "").status, 0);
  const RunResult run = bbs.Check();
  // Only the middle of the note is searched for, since its count and message numbers depend on the
  // sample.
  EXPECT_NE(run.out.find(" no longer in the conference (message "), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 0);
}

// A 4.x header file of a removed conference: its first headers cut to the
// 158 bytes of that release, with their index records.
void LeaveOldConferenceFiles(const Installation& bbs, const std::string& stem) {
  const std::string headers = bbs.Read(bbs.Work("M0001.PTR"));
  // The second header is read from offset kMessPtrSize, where it starts in the source file, and
  // both are cut to 158 bytes, so the new file has 2 x 158 = 316 bytes. The index gets the
  // matching 2 x 16 = 32 bytes.
  bbs.Write(bbs.Work(stem + ".PTR"),
            headers.substr(0, 158) + headers.substr(kMessPtrSize, 158));
  bbs.Write(bbs.Work(stem + ".IDX"), bbs.Read(bbs.Work("M0001.IDX")).substr(0, 32));
}

TEST(OrvcheckVerdict, NotesNeverChangeTheStatus) {
  // Each case leaves something to note and returns the notes expected.
  const struct {
    const char* name;
    // An empty result means that what the case leaves must not be mentioned at all.
    std::function<std::string(const Installation&)> leave;
  } cases[] = {
      {"files of a removed conference",
       [](const Installation& bbs) {
         LeaveOldConferenceFiles(bbs, "M0009");
         return std::string(
             "note MWORK/M0009.IDX belongs to no conference (MCONF.DAT holds 3); no program uses "
             "it\n"
             "note MWORK/M0009.PTR belongs to no conference (MCONF.DAT holds 3); no program uses "
             "it\n");
       }},
      {"the BBS's language file, which the installer copies into MWORK",
       [](const Installation& bbs) {
         bbs.Write(bbs.Work("LANGUAGE.001"), "language\r\n");
         return std::string();
       }},
      {"a reply to a message packed away",
       [](const Installation& bbs) {
         messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 8);
         messidx entry = bbs.Get<messidx>(bbs.Work("M0001.IDX"), 8);
         // The number just below that of the first message plays the part of a message packed
         // away. Header and index record get the same origin, because the two have to agree for
         // the note to be the only line.
         const std::int32_t removed = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 1).number - 1;
         header.origin = entry.origin = removed;
         bbs.Put(bbs.Work("M0001.PTR"), 8, header);
         bbs.Put(bbs.Work("M0001.IDX"), 8, entry);
         return "note MWORK/M0001.PTR 1 reply answers an earlier message that is no longer in "
                "the conference (message " +
                std::to_string(header.number) + " answers message " + std::to_string(removed) +
                ")\n";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation bbs;
    const std::string notes = c.leave(bbs);
    const RunResult run = bbs.Check();
    // The whole output is compared, so the language file case, which expects no notes, also fails
    // if one is printed.
    EXPECT_EQ(run.out, notes + "0 errors, 0 warnings, 0 fixed\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const RunResult quiet = bbs.Check("--quiet");
    EXPECT_EQ(quiet.out, "");
    EXPECT_FALSE(quiet.heading);  // cron mails nothing
    EXPECT_EQ(quiet.status, 0);
  }
}

// One run with something of each kind: the M0009 files would bring notes, the index without its
// first 16-byte record is an error (35 records against 36 headers), and M0001.$AT is a warning.
// The exact comparison shows that --quiet drops the notes and nothing else.
TEST(OrvcheckVerdict, QuietKeepsErrorsWarningsAndTheSummary) {
  const Installation bbs;
  LeaveOldConferenceFiles(bbs, "M0009");
  bbs.Write(bbs.Work("M0001.IDX"), bbs.Read(bbs.Work("M0001.IDX")).substr(16));
  bbs.Write(bbs.Work("M0001.$AT"), "half");
  const RunResult run = bbs.Check("--quiet");
  EXPECT_EQ(run.out,
            "warning MWORK/M0001.$AT was left by an interrupted pack; orvpack removes it on its "
            "next run\n"
            "error MWORK/M0001.IDX has 35 records, M0001.PTR has 36; --fix would rebuild "
            "M0001.IDX from M0001.PTR\n"
            "1 error, 1 warning, 0 fixed\n");
  EXPECT_TRUE(run.heading);  // the mail says which installation and when
  EXPECT_EQ(run.status, 2);
  // The rebuilt index moves from the errors to the fixed count. The warning stays, since M0001.$AT
  // is left for orvpack to remove, and it alone keeps the status at 2.
  const RunResult fix = bbs.Check("--fix --quiet");
  EXPECT_EQ(fix.status, 2);
  EXPECT_NE(fix.out.find("fixed MWORK/M0001.IDX rebuilt from M0001.PTR\n"), std::string::npos)
      << fix.out;
  EXPECT_TRUE(fix.out.ends_with("0 errors, 1 warning, 1 fixed\n")) << fix.out;
}

// A pack at work holds MCONF.DAT deny-write; its journal and working files
// are then its own, not what an interrupted pack left.
TEST(OrvcheckFindings, APackAtWorkIsNotCalledInterrupted) {
  // Both cases write the same journal and the same working file; the lock on MCONF.DAT is the only
  // difference. With it the journal is a warning and the working file a note, without it they are
  // an error and a warning.
  const struct {
    const char* what;
    bool held;
    std::string out;
  } cases[] = {
      {"orvpack at work", true,
       "warning MWORK/ORVPACK.JNL is orvpack's, which is packing this installation now; check "
       "again when it has finished\n"
       "note MWORK/M0003.$AT is orvpack's, which is packing this installation now; check again "
       "when it has finished\n"
       "0 errors, 1 warning, 0 fixed\n"},
      {"orvpack gone", false,
       "error MWORK/ORVPACK.JNL an interrupted pack of conference 3 is not finished; run orvpack "
       "to finish it\n"
       "warning MWORK/M0003.$AT was left by an interrupted pack; orvpack removes it on its next "
       "run\n"
       "1 error, 1 warning, 0 fixed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Installation bbs;
    // The journal names conference 3, the number that the error of the second case repeats.
    bbs.Write(bbs.Work("ORVPACK.JNL"),
              "ORVBBS JOURNAL 2\nconference 3\tbackup 0 renumber 0 highest 0\tR\t"
              ".M0003.PTR.999999999.0.tmp\tM0003.PTR\tM0003.PBR\n");
    bbs.Write(bbs.Work("M0003.$AT"), "half");
    const dos::OpenResult pack =
        c.held ? dos::OpenShared(bbs.Work("MCONF.DAT"), "r+b", dos::kDenyWrite) : dos::OpenResult{};
    // Checks both cases at once: the lock was obtained where it is wanted, and there is no stream
    // where it is not. Without this a failed open would look like a wrong verdict of orvcheck.
    ASSERT_EQ(pack.stream != nullptr, c.held);
    const RunResult run = bbs.Check();
    if (pack.stream != nullptr) std::fclose(pack.stream);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 2);
  }
}

// One way to make orvcheck give up before it checks. `spoil` changes the installation, or does
// nothing where `args` alone is at fault, and `message` is how stderr must begin.
struct CannotCheckCase {
  const char* name;
  std::function<void(const Installation&)> spoil;
  std::string args;
  std::string message;
};

// Being unable to check is kept apart from finding something: status 1 instead of 2, the reason on
// stderr, and neither a finding nor a summary on stdout.
TEST(OrvcheckFindings, WhatCannotBeCheckedEndsWithStatusOne) {
  const std::vector<CannotCheckCase> cases = {
      {"not an installation",
       [](const Installation& bbs) { fs::remove(bbs.dir() + "/SYSDAT1.DAT"); }, "",
       "orvcheck: No OrvBBS installation here; run in the main BBS directory.\n"},
      {"release 4.x",
       [](const Installation& bbs) {
         sysdat1 system = bbs.Get<sysdat1>(bbs.dir() + "/SYSDAT1.DAT", 1);
         // Only the major version is changed, so SYSDAT1.DAT claims 4.0 while the headers keep
         // their 239 bytes. The expected message names both sides of that contradiction.
         system.version_major = 4;
         bbs.Put(bbs.dir() + "/SYSDAT1.DAT", 1, system);
       },
       "",
       "orvcheck: This installation's data is in no release this program knows.\n  (SYSDAT1.DAT "
       "says 4.0, but MWORK\\M0001.PTR holds 239-byte headers)\n"},
      {"SYSDAT1.DAT cut short",
       [](const Installation& bbs) {
         bbs.Write(bbs.dir() + "/SYSDAT1.DAT", bbs.Read(bbs.dir() + "/SYSDAT1.DAT").substr(0, 100));
       },
       "",
       "orvcheck: This installation's data is in no release this program knows.\n  (SYSDAT1.DAT "
       "is shorter than its 256-byte record)\n"},
      {"conference beyond MCONF.DAT", [](const Installation&) {}, "/C:2-4",
       "orvcheck: there is no conference 4; MCONF.DAT holds 3.\n"},
      {"unknown argument", [](const Installation&) {}, "/C:0",
       "orvcheck: unknown argument \"/C:0\"\n"},
  };
  for (const CannotCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation bbs;
    c.spoil(bbs);
    const RunResult run = bbs.Check(c.args);
    EXPECT_EQ(run.status, 1);
    // More text may follow the expected beginning on stderr. The comparison of stdout below does
    // not cover the heading line, which Run has already taken out.
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The empty index damages conference 1 alone. The range 3 passes it by and gives status 0, while
// 1-2 includes it and gives 2. The second argument is in lower case, so both spellings of the
// letter are covered.
TEST(OrvcheckFindings, ConferenceRangeLimitsTheMessageBaseChecks) {
  const Installation bbs;
  bbs.Write(bbs.Work("M0001.IDX"), "");
  EXPECT_EQ(bbs.Check("/C:3").status, 0);
  EXPECT_EQ(bbs.Check("/c:1-2").status, 2);
}

TEST(OrvcheckFindings, UsageTouchesNothing) {
  const Installation bbs;
  // Three ways to ask for help, which must all give the same status and opening words.
  for (const char* arg : {"--help", "-h", "/?"}) {
    const RunResult run = bbs.Check(arg);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("OrvCheck 5.0")) << run.out;
  }
  const RunResult version = bbs.Check("--version");
  EXPECT_EQ(version.out, "orvcheck (OrvBBS maintenance suite) 5.0\n");
}

}  // namespace

// A post that orvmsg did not finish is named, with how it is taken back.
TEST(OrvcheckFindings, AnUnfinishedPostIsAWarning) {
  const Installation bbs;
  bbs.Write(bbs.Work("ORVMSG.JNL"), "journal");
  const RunResult run = bbs.Check();
  // The words cover a post still at work and an interrupted one alike, and the finding counts as a
  // warning in either case, so the status is 2.
  EXPECT_EQ(run.out,
            "warning MWORK/ORVMSG.JNL a post of orvmsg is at work or was interrupted; when no "
            "orvmsg is running, any orvmsg command takes an interrupted post back\n"
            "0 errors, 1 warning, 0 fixed\n");
  EXPECT_EQ(run.status, 2);
}
