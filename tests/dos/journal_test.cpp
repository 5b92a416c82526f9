// The journal: what is left to do for an entry given what is on the disk,
// a committed line finished by the next run, a line cut short counting as
// not written, undoing, and a journal that is damaged or was written by an
// earlier version not being followed.
#include "dos/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/file_replacement.h"
#include "support/files.h"
#include "support/temp_dir_test.h"

namespace fs = std::filesystem;

namespace {

using dos::ChangeKind;
using dos::EntryOnDisk;
using dos::JournalEntry;
using dos::Step;
using orvtest::ReadFile;
using orvtest::WriteFile;

// Checks a journal that makes a group of file changes survive a kill: each unit is written as one
// line before its changes are made, and a later run reads the line and finishes or undoes it. The
// first tests work on plain values and ask which steps remain, given which files exist. The others
// use a real directory, write a journal or staged files as a killed run would leave them, and then
// load, redo, commit or roll back. Comparing the whole directory at the end also catches
// leftovers.
const JournalEntry kReplace{ChangeKind::kReplace, "/m/.A.PTR.7.0.tmp", "/m/A.PTR", "/m/A.PBR"};
// With no name to keep the old version under, this replacement cannot be undone once it is in
// place.
const JournalEntry kReplaceUnkept{ChangeKind::kReplace, "/m/.A.PTR.7.0.tmp", "/m/A.PTR", ""};
const JournalEntry kCreate{ChangeKind::kCreate, "/m/.A.PTR.7.0.tmp", "/m/A.PTR", ""};
// A deletion has no staged file; the target itself moves to the kept name, from which it can
// return.
const JournalEntry kDelete{ChangeKind::kDelete, "", "/m/A.LMR", "/m/.A.LMR.old"};

struct StepCase {
  const char* what;
  JournalEntry entry;
  // kept_is_target means that both names lead to the same file, as a hard link leaves them. It
  // tells a version kept a moment ago from a stale one under the same name.
  EntryOnDisk disk;  // staged, target, kept, kept_is_target
  // An earlier entry already keeps the version the run found, so this entry must neither overwrite
  // nor restore it.
  bool kept_earlier;
  std::vector<Step> forward;
  std::vector<Step> backward;
};

TEST(JournalSteps, WhatIsLeftFollowsFromTheDisk) {
  using enum Step;
  // No progress is recorded; it is read from the files. A staged file that still exists means the
  // change is not in place, and one that is gone means it is. For example, {true, false, true,
  // false} for a replacement says that the target was renamed to its kept name: going forward only
  // puts the staged file in place, going back removes it and restores the kept one. Empty lists
  // show that repeating a finished run does nothing.
  const StepCase cases[] = {
      {"replace, nothing done yet", kReplace, {true, true, false, false}, false,
       {kKeepTarget, kPutInPlace}, {kRemoveStaged}},
      {"replace, an older previous version there", kReplace, {true, true, true, false}, false,
       {kDropKept, kKeepTarget, kPutInPlace}, {kRemoveStaged, kDropKept}},
      {"replace, killed after keeping", kReplace, {true, true, true, true}, false,
       {kPutInPlace}, {kRemoveStaged, kDropKept}},
      {"replace, kept by renaming (no links)", kReplace, {true, false, true, false}, false,
       {kPutInPlace}, {kRemoveStaged, kRestoreKept}},
      {"replace, done", kReplace, {false, true, true, false}, false, {}, {kRestoreKept}},
      {"replace, done and undone", kReplace, {false, true, false, false}, false, {}, {}},
      {"replace, the oldest version kept by an earlier entry", kReplace,
       {true, true, true, false}, true, {kPutInPlace}, {kRemoveStaged}},
      {"replace, done, kept by an earlier entry", kReplace, {false, true, true, false}, true,
       {}, {}},
      {"replace of a file that is gone", kReplace, {true, false, false, false}, false,
       {kPutInPlace}, {kRemoveStaged}},
      {"replace keeping nothing", kReplaceUnkept, {true, true, false, false}, false,
       {kPutInPlace}, {kRemoveStaged}},
      {"replace keeping nothing, done", kReplaceUnkept, {false, true, false, false}, false, {},
       {}},
      {"create, nothing done yet", kCreate, {true, false, false, false}, false, {kPutInPlace},
       {kRemoveStaged}},
      {"create, done", kCreate, {false, true, false, false}, false, {}, {kRemoveTarget}},
      {"delete, nothing done yet", kDelete, {false, true, false, false}, false, {kMoveToKept},
       {}},
      {"delete, a stale kept version there", kDelete, {false, true, true, false}, false,
       {kDropKept, kMoveToKept}, {kRestoreKept}},
      {"delete, done", kDelete, {false, false, true, false}, false, {}, {kRestoreKept}},
      {"delete, kept by an earlier entry", kDelete, {false, true, true, false}, true,
       {kRemoveTarget}, {}},
      {"delete, done and undone", kDelete, {false, false, false, false}, false, {}, {}},
  };
  for (const StepCase& c : cases) {
    // Both directions are asked for the same state, because a run can be killed at any of these
    // points and then be finished or undone.
    EXPECT_EQ(dos::StepsForward(c.entry, c.disk, c.kept_earlier), c.forward) << c.what;
    EXPECT_EQ(dos::StepsBackward(c.entry, c.disk, c.kept_earlier), c.backward) << c.what;
  }
}

TEST(JournalSteps, AStagedFileBelongsToItsTargetOnly) {
  EXPECT_TRUE(dos::IsStagedFor("/m/.M0001.PTR.42.0.tmp", "/m/M0001.PTR"));
  // The file name is compared without regard to case, and the counter may be any number.
  EXPECT_TRUE(dos::IsStagedFor("/m/.m0001.ptr.42.3.tmp", "/m/M0001.PTR"));
  // The directory has to be the same, since the staged file is to take its place by a rename.
  EXPECT_FALSE(dos::IsStagedFor("/n/.M0001.PTR.42.0.tmp", "/m/M0001.PTR"));
  EXPECT_FALSE(dos::IsStagedFor("/m/.M0001.IDX.42.0.tmp", "/m/M0001.PTR"));
  EXPECT_FALSE(dos::IsStagedFor("/m/M0001.$PT", "/m/M0001.PTR"));
  EXPECT_FALSE(dos::IsStagedFor("/m/USERS.DAT", "/m/M0001.PTR"));
  EXPECT_FALSE(dos::IsStagedFor("", "/m/M0001.PTR"));
}

class JournalTest : public orvtest::TempDirTest {
 protected:
  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  std::map<std::string, std::string> Tree() const {
    // Keyed by name, so the order in which the directory lists its files does not matter. The
    // content is part of the comparison too.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      tree[entry.path().filename()] = ReadFile(entry.path());
    }
    return tree;
  }
};

TEST_F(JournalTest, TheNextRunFinishesACommittedLine) {
  WriteFile(dir_ / "M0001.PTR", "old headers");
  WriteFile(dir_ / ".M0001.PTR.42.0.tmp", "new headers");
  WriteFile(dir_ / "M0001.LMR", "per-user");
  // As a run killed right after its first line and within its second one
  // leaves it.
  WriteFile(dir_ / "TEST.JNL",
            "ORVBBS JOURNAL 2\nconference 1\tnote\tR\t.M0001.PTR.42.0.tmp\tM0001.PTR\t"
            ".M0001.PTR.old\tD\t\tM0001.LMR\t.M0001.LMR.old\nconference 2\t\tR");
  dos::Journal journal(dir_.string(), "TEST.JNL");
  std::string error;
  ASSERT_TRUE(journal.Load(error)) << error;
  // The second line has no line end and so does not count, although its name can be read.
  ASSERT_EQ(journal.Units().size(), 1u);
  EXPECT_EQ(journal.Units()[0].note, "note");
  EXPECT_TRUE(journal.Done("conference 1"));
  EXPECT_FALSE(journal.Done("conference 2"));  // cut short
  ASSERT_TRUE(journal.Redo(error)) << error;
  EXPECT_EQ(ReadFile(dir_ / "M0001.PTR"), "new headers");
  EXPECT_EQ(ReadFile(dir_ / ".M0001.PTR.old"), "old headers");
  EXPECT_EQ(ReadFile(dir_ / ".M0001.LMR.old"), "per-user");
  EXPECT_FALSE(fs::exists(dir_ / "M0001.LMR"));
  // The staged file is gone after the first pass, which marks the work as done; a second pass must
  // not keep the new version over the old one.
  ASSERT_TRUE(journal.Redo(error)) << error;  // nothing left to do
  EXPECT_EQ(ReadFile(dir_ / "M0001.PTR"), "new headers");

  // A later line starts on a line of its own; the kept versions and the
  // journal go when the work is done.
  WriteFile(dir_ / ".MAIN.MNU.77.0.tmp", "new menu");
  ASSERT_TRUE(journal.Commit(
      {"menu MAIN", "", {{ChangeKind::kCreate, At(".MAIN.MNU.77.0.tmp"), At("MAIN.MNU"), ""}}},
      error))
      << error;
  EXPECT_EQ(ReadFile(dir_ / "MAIN.MNU"), "new menu");
  // A fresh object knows only what is on the disk, so this shows that the new line did not run
  // into the one cut short.
  dos::Journal again(dir_.string(), "TEST.JNL");
  ASSERT_TRUE(again.Load(error)) << error;
  EXPECT_TRUE(again.Done("conference 1"));
  EXPECT_TRUE(again.Done("menu MAIN"));
  // Kept versions go first, and the journal only if that worked: as long as it exists, a later run
  // can still learn their names from it.
  ASSERT_TRUE(again.DropKept(error) && again.Remove(error)) << error;
  const std::map<std::string, std::string> done = {{"M0001.PTR", "new headers"},
                                                   {"MAIN.MNU", "new menu"}};
  EXPECT_EQ(Tree(), done);
}

TEST_F(JournalTest, UnitsCommittedTogetherAreCarriedOutInOrder) {
  for (const std::string name : {"M0001.PTR", "M0002.PTR", "M0003.PTR"}) {
    WriteFile(dir_ / name, "old " + name);
    // The staged names follow the pattern a replacement uses, which ties each to its target.
    WriteFile(dir_ / ("." + name + ".42.0.tmp"), "new " + name);
  }
  // M0002.PTR's previous version cannot be kept: a directory holding a
  // file took the name it is to keep.
  fs::create_directory(dir_ / "M0002.PBR");
  WriteFile(dir_ / "M0002.PBR" / "inside", "");
  // Three units go into one Commit, each with a single entry that keeps the old file under a .PBR
  // name.
  std::vector<dos::JournalUnit> units;
  for (const std::string number : {"1", "2", "3"}) {
    const std::string name = "M000" + number + ".PTR";
    units.push_back({"conference " + number, "",
                     {{ChangeKind::kReplace, At("." + name + ".42.0.tmp"), At(name),
                       At("M000" + number + ".PBR")}}});
  }
  dos::Journal journal(dir_.string(), "TEST.JNL");
  std::string error;
  // A start value that no correct result can equal, so the 1 below must come from Commit.
  std::size_t carried = 99;
  EXPECT_FALSE(journal.Commit(units, error, &carried));
  // The first unit is complete, the second fails at keeping its old version, and the third is not
  // tried, because units are carried out in order.
  EXPECT_EQ(carried, 1u) << error;
  EXPECT_EQ(ReadFile(dir_ / "M0001.PTR"), "new M0001.PTR");
  EXPECT_EQ(ReadFile(dir_ / "M0003.PTR"), "old M0003.PTR");  // not reached
  // Every unit is journaled, so the next run carries out the rest.
  fs::remove_all(dir_ / "M0002.PBR");
  dos::Journal next(dir_.string(), "TEST.JNL");
  ASSERT_TRUE(next.Load(error)) << error;
  // All three lines were written before the first change was made, so even the unit not reached is
  // known to the next run.
  ASSERT_EQ(next.Units().size(), 3u);
  EXPECT_EQ(next.Units()[2].name, "conference 3");
  // Redo passes over the first unit, which is already in place, and carries out the other two.
  ASSERT_TRUE(next.Redo(error)) << error;
  for (const std::string name : {"M0001.PTR", "M0002.PTR", "M0003.PTR"}) {
    EXPECT_EQ(ReadFile(dir_ / name), "new " + name);
  }
  EXPECT_EQ(ReadFile(dir_ / "M0003.PBR"), "old M0003.PTR");
}

TEST_F(JournalTest, RollingBackPutsEveryFileBackEvenAfterAKill) {
  WriteFile(dir_ / "USERS.DAT", "old users");
  WriteFile(dir_ / "M0001.WAT", "waiting");
  // Taken before the journal exists, so the comparison at the end also requires that the journal,
  // the kept versions and USERS.SUP are gone.
  const std::map<std::string, std::string> before = Tree();
  dos::Journal journal(dir_.string(), "TEST.JNL");
  std::string error;
  const auto replace_users = [&](const char* text) {
    // The staged name can be used again, since the commit before has moved that file to its
    // target.
    WriteFile(dir_ / ".USERS.DAT.9.0.tmp", text);
    return journal.Commit({std::string("users ") + text, "",
                           {{ChangeKind::kReplace, At(".USERS.DAT.9.0.tmp"), At("USERS.DAT"),
                             At(".USERS.DAT.old")}}},
                          error);
  };
  // The same file replaced twice: the version the run found is the one put back.
  ASSERT_TRUE(replace_users("first")) << error;
  WriteFile(dir_ / ".USERS.SUP.9.0.tmp", "supplemental");
  // One unit can mix kinds of change: this one creates a file and deletes another.
  ASSERT_TRUE(journal.Commit({"sup", "",
                              {{ChangeKind::kCreate, At(".USERS.SUP.9.0.tmp"), At("USERS.SUP"), ""},
                               {ChangeKind::kDelete, "", At("M0001.WAT"), At(".M0001.WAT.old")}}},
                             error))
      << error;
  ASSERT_TRUE(replace_users("second")) << error;
  EXPECT_EQ(ReadFile(dir_ / "USERS.DAT"), "second");
  EXPECT_FALSE(fs::exists(dir_ / "M0001.WAT"));

  // Killed while rolling back, after the first undone entry: the next run
  // finishes putting the files back.
  WriteFile(dir_ / "TEST.JNL", ReadFile(dir_ / "TEST.JNL") + "*roll back*\n");
  // Stands for the first step back that changes a file. The later replacement has nothing of its
  // own to undo, as the version to restore was kept by the first one.
  fs::rename(dir_ / ".M0001.WAT.old", dir_ / "M0001.WAT");
  dos::Journal next(dir_.string(), "TEST.JNL");
  ASSERT_TRUE(next.Load(error)) << error;
  EXPECT_TRUE(next.RollingBack());
  // The deletion is already undone here, with its target present and its kept file gone, so that
  // entry must be left as it is.
  ASSERT_TRUE(next.RollBack(error)) << error;
  EXPECT_EQ(Tree(), before);
}

TEST_F(JournalTest, AStaleKeptVersionIsNeverPutBack) {
  WriteFile(dir_ / "USERS.DAT", "users as found");
  // This file was there before the run and takes the very name the run wants for its own kept
  // version.
  WriteFile(dir_ / ".USERS.DAT.old", "users of an older release");
  WriteFile(dir_ / ".USERS.DAT.9.0.tmp", "new users");
  dos::Journal journal(dir_.string(), "TEST.JNL");
  std::string error;
  ASSERT_TRUE(journal.Commit({"users", "",
                              {{ChangeKind::kReplace, At(".USERS.DAT.9.0.tmp"), At("USERS.DAT"),
                                At(".USERS.DAT.old")}}},
                             error))
      << error;
  // The commit dropped the stale file before keeping the current one, so rolling back finds "users
  // as found" under that name.
  ASSERT_TRUE(journal.RollBack(error)) << error;
  const std::map<std::string, std::string> found = {{"USERS.DAT", "users as found"}};
  // The stale version does not come back either; the kept name is simply free again.
  EXPECT_EQ(Tree(), found);
}

TEST_F(JournalTest, ADamagedOrForeignJournalIsNotFollowed) {
  // A directory below the journal's own: paths leading into it must be refused, although they can
  // be reached from there.
  const fs::path outside = dir_ / "OUTSIDE";
  fs::create_directory(outside);
  WriteFile(outside / "KEEP.DAT", "keep");
  WriteFile(dir_ / "USERS.DAT", "users");
  const std::string header = "ORVBBS JOURNAL 2\n";
  // After the unit's name and note come groups of four fields: kind, staged, target and kept file.
  // Each of these texts ends with a line end, so none can pass as a line cut short. The first four
  // are well formed but name files in the wrong place, the next two break the form itself, and the
  // last two do not start with the expected header.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {header + "x\t\tR\tOUTSIDE/KEEP.DAT\tUSERS.DAT\t\n", "as a new version of"},
      {header + "x\t\tR\tUSERS.DAT\tOUTSIDE/KEEP.DAT\t\n", "as a new version of"},
      {header + "x\t\tD\t\tOUTSIDE/KEEP.DAT\t\n", "for deletion"},
      {header + "x\t\tR\t.USERS.DAT.1.0.tmp\tUSERS.DAT\tOUTSIDE/USERS.DAT\n", "keeps"},
      {header + "x\t\tX\ta\tb\tc\n", "damaged"},
      {header + "x\t\tR\t.USERS.DAT.1.0.tmp\n", "damaged"},
      {"conference 1\tR\t.M0001.PTR.42.0.tmp\tM0001.PTR\n", "that version of test"},
      {"ORVPACK JOURNAL 1\nconference 3\nEND\n", "that version of test"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_ / "TEST.JNL", c.text);
    dos::Journal journal(dir_.string(), "TEST.JNL");
    std::string error;
    EXPECT_FALSE(journal.Load(error)) << c.text;
    // Only a part of the message is compared, enough to show that the journal was refused for the
    // reason meant.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A refused journal must leave the files it names untouched.
    EXPECT_EQ(ReadFile(outside / "KEEP.DAT"), "keep");
    EXPECT_EQ(ReadFile(dir_ / "USERS.DAT"), "users");
  }
}

TEST_F(JournalTest, AJournalCutShortInItsHeaderHoldsNothing) {
  // The last text is the whole header without its line end, which still counts as cut short.
  for (const std::string text : {"", "ORVBBS JOUR", "ORVBBS JOURNAL 2"}) {
    WriteFile(dir_ / "TEST.JNL", text);
    dos::Journal journal(dir_.string(), "TEST.JNL");
    std::string error;
    ASSERT_TRUE(journal.Load(error)) << error;
    // The file is there although it holds no units, so a caller can tell this from having no
    // journal.
    EXPECT_TRUE(journal.Exists());
    EXPECT_TRUE(journal.Units().empty());
    WriteFile(dir_ / ".A.DAT.5.0.tmp", "a");
    ASSERT_TRUE(journal.Commit(
        {"a", "", {{ChangeKind::kCreate, At(".A.DAT.5.0.tmp"), At("A.DAT"), ""}}}, error))
        << error;
    // The header is written anew rather than continued. Both the empty note and the empty kept
    // name keep their tabs, so the number of fields stays the same.
    EXPECT_EQ(ReadFile(dir_ / "TEST.JNL"), "ORVBBS JOURNAL 2\na\t\tN\t.A.DAT.5.0.tmp\tA.DAT\t\n");
    ASSERT_TRUE(journal.Remove(error)) << error;
  }
}

// Whatever program looks for the temporary files of killed runs, the new
// files an unfinished journal names are not among them.
TEST_F(JournalTest, TheNewFilesAJournalNamesAreNotStale) {
  // The process id is larger than Linux gives out, so its owner counts as ended.
  WriteFile(dir_ / ".M0001.PTR.999999999.0.tmp", "named by the journal");
  WriteFile(dir_ / ".M0002.PTR.999999999.0.tmp", "left by a killed run");
  // The journal's name is not passed to the search below, which has to find it in the directory by
  // itself.
  WriteFile(dir_ / "ORVPACK.JNL",
            "ORVBBS JOURNAL 2\nconference 1\t\tR\t.M0001.PTR.999999999.0.tmp\tM0001.PTR\tM0001.PBR\n");
  // Both files look equally abandoned by their names; only the mention in the journal holds the
  // first one back, as a later run still needs it.
  EXPECT_EQ(dos::StaleTemporaries(dir_.string()),
            std::vector<std::string>{".M0002.PTR.999999999.0.tmp"});
  // The slash at the end must not keep the directory from matching the paths the journal gives.
  EXPECT_EQ(dos::RemoveStaleTemporaries(dir_.string() + "/"), 1);
  EXPECT_TRUE(fs::exists(dir_ / ".M0001.PTR.999999999.0.tmp"));
}

TEST_F(JournalTest, ASingleFileGoesInPlaceKeepingItsPreviousVersion) {
  WriteFile(dir_ / "NODE.DAT", "old");
  WriteFile(dir_ / ".NODE.DAT.3.0.tmp", "new");
  std::string error;
  // The same steps serve a single file without a journal, and none appears in the directory
  // afterwards.
  ASSERT_TRUE(dos::PutInPlace(
      {ChangeKind::kReplace, At(".NODE.DAT.3.0.tmp"), At("NODE.DAT"), At("NODE.BAK")}, error))
      << error;
  const std::map<std::string, std::string> after = {{"NODE.BAK", "old"}, {"NODE.DAT", "new"}};
  EXPECT_EQ(Tree(), after);
}

}  // namespace
