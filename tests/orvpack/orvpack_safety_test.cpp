// What must never lose a message: conferences that cannot be packed, a full
// disk, a run killed at any point, and BBS nodes working on the same files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "dos/dos.h"
#include "dos/shared_stream.h"
#include "fixture.h"
#include "support/processes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<TestMessage> ManyMessages(int count, std::size_t text_bytes) {
  std::vector<TestMessage> messages(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    TestMessage& m = messages[static_cast<std::size_t>(k)];
    m.deleted = k % 3 == 0;
    m.thread = k % 5 == 0;
    m.origin = k > 10 ? k - 10 : 0;
    m.text = std::string(text_bytes, static_cast<char>('a' + k % 26));
    if (m.deleted && k % 6 == 0) m.attached = "ATT" + std::to_string(k) + ".ZIP";
  }
  return messages;
}

// The conference's three files, byte for byte.
std::string ConferenceBytes(const TestInstallation& bbs, int conference) {
  std::string bytes;
  for (const char* extension : {"PTR", "IDX", "TXT"}) {
    bytes += ReadBytes(bbs.Work(TestInstallation::ConferenceFile(conference, extension))) + "|";
  }
  return bytes;
}

// The name under which a killed run (of a process that is gone) left the new
// version of conference 1's file: ".M0001.PTR.999999999.0.tmp".
std::string NewFileName(const char* extension) {
  return ".M0001." + std::string(extension) + ".999999999.0.tmp";
}

// The journal of conference 1's pack with /R, its new files written by
// that killed run.
const std::string kPackJournal = "ORVBBS JOURNAL 2\nconference 1\tbackup 0 renumber 1 highest 40\tR\t" +
                                 NewFileName("PTR") + "\tM0001.PTR\tM0001.PBR\tR\t" +
                                 NewFileName("IDX") + "\tM0001.IDX\tM0001.IBX\tR\t" +
                                 NewFileName("TXT") + "\tM0001.TXT\tM0001.TBT\n";

// The size of the new version of conference 1's text file a running pack
// writes, 0 while there is none.
std::uintmax_t NewTextFileSize(const TestInstallation& bbs) {
  for (const std::string& name : bbs.WorkFiles()) {
    std::error_code ignored;
    if (name.starts_with(".M0001.TXT.") && name.ends_with(".tmp")) {
      const std::uintmax_t size = fs::file_size(bbs.Work(name), ignored);
      return ignored ? 0 : size;
    }
  }
  return 0;
}

bool HasWorkingFiles(const TestInstallation& bbs) {
  for (const std::string& name : bbs.WorkFiles()) {
    if (name.find('$') != std::string::npos && name != "MCONF.DA$") return true;
    if (name.starts_with('.') && name.ends_with(".tmp")) return true;
    if (name == "ORVPACK.JNL" || name == "ORVPACK.LRD" || name == "ORVPACK.LRP") return true;
  }
  return false;
}

TEST(NotPacked, IndexShorterThanHeaderFileLeavesTheConferenceAsItWas) {
  TestConference broken;
  broken.messages = {{.deleted = true}, {}, {}};
  TestConference fine;
  fine.messages = {{.deleted = true}, {}};
  TestInstallation bbs({broken, fine});
  std::string index = ReadBytes(bbs.Work("M0001.IDX"));
  WriteBytes(bbs.Work("M0001.IDX"), index.substr(0, 32));
  const std::string before = ConferenceBytes(bbs, 1);
  const RunResult run = bbs.Run("");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Conference 0001 not packed: the index file M0001.IDX is shorter than "
                         "its header file M0001.PTR; orvcheck --fix rebuilds it"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ConferenceBytes(bbs, 1), before);
  EXPECT_FALSE(fs::exists(bbs.Work("M0001.PBR")));
  EXPECT_EQ(bbs.Headers(2).size(), 1u);  // the run went on
  EXPECT_FALSE(HasWorkingFiles(bbs));
}

TEST(NotPacked, TextOutsideTheTextFileLeavesTheConferenceAsItWas) {
  TestConference c;
  c.messages = {{.deleted = true, .attached = "A.ZIP"}, {}, {.text = "last"}};
  TestInstallation bbs({c});
  WriteBytes(bbs.Work("A.ZIP"), "zip");
  const std::string text = ReadBytes(bbs.Work("M0001.TXT"));
  WriteBytes(bbs.Work("M0001.TXT"), text.substr(0, text.size() - 2));
  const std::string before = ConferenceBytes(bbs, 1);
  const RunResult run = bbs.Run("/R");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("lies outside the text file M0001.TXT"), std::string::npos) << run.err;
  EXPECT_EQ(ConferenceBytes(bbs, 1), before);
  EXPECT_TRUE(fs::exists(bbs.Work("A.ZIP")));  // the removed message's file stays too
  EXPECT_EQ(+bbs.LastRead(1)[0].lmsgread, 101);
  EXPECT_FALSE(HasWorkingFiles(bbs));
}

TEST(NotPacked, AFileEndingInAPartialRecordLeavesTheConferenceAsItWas) {
  const struct {
    const char* file;
    std::function<std::string(const std::string&)> spoil;
    const char* said;
  } files[] = {
      {"M0001.PTR", [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 100); },
       "Conference 0001 not packed: M0001.PTR ends in a partial header record; orvcheck --fix "
       "sets it aside"},
      {"M0001.IDX", [](const std::string& bytes) { return bytes + "8 bytes!"; },
       "Conference 0001 not packed: M0001.IDX ends in a partial index record; orvcheck --fix "
       "rebuilds it"},
  };
  for (const auto& file : files) {
    for (const char* args : {"/C:1", "/C:1 /R"}) {
      SCOPED_TRACE(std::string(file.file) + " " + args);
      TestConference c;
      c.messages = {{.deleted = true}, {}, {.number = 7, .text = "last"}};
      TestInstallation bbs({c});
      WriteBytes(bbs.Work(file.file), file.spoil(ReadBytes(bbs.Work(file.file))));
      const std::string before = ConferenceBytes(bbs, 1);
      const RunResult run = bbs.Run(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find(file.said), std::string::npos) << run.err;
      EXPECT_EQ(ConferenceBytes(bbs, 1), before);
      EXPECT_EQ(+bbs.Conference(1).highest, 3);
      EXPECT_EQ(+bbs.LastRead(1)[0].lmsgread, 101);
      EXPECT_FALSE(HasWorkingFiles(bbs));
    }
  }
}

// Sets the `offset` of header `k` (from 0) of conference 1.
void SetTextOffset(const TestInstallation& bbs, std::size_t k, std::int32_t offset) {
  std::string headers = ReadBytes(bbs.Work("M0001.PTR"));
  std::memcpy(headers.data() + k * sizeof(messptr) + offsetof(messptr, offset), &offset, 4);
  WriteBytes(bbs.Work("M0001.PTR"), headers);
}

TEST(NotPacked, TextsThatOverlapLeaveTheConferenceAsItWas) {
  // Text data that holds a text record of its own at byte 4.
  const std::string nested("\x02\x00\x00\x00" "ab", 6);
  struct Case {
    const char* what;
    bool third_deleted;
    int grow_second_by;      // added to message 2's length word
    bool fourth_inside_third; // message 4's text starts 4 bytes into message 3's
    const char* reason;       // empty: packed
  };
  const Case cases[] = {
      {"a text runs into the next", false, 3, false,
       "the text of message 3 starts inside the text of message 2 in M0001.TXT"},
      {"a text runs into a removed message's", true, 3, false,
       "the text of message 3 starts inside the text of message 2 in M0001.TXT"},
      {"a text starts inside another", false, 0, true,
       "the text of message 4 starts inside the text of message 3 in M0001.TXT"},
      {"nothing overlaps", false, 0, false, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TestConference c;
    c.messages = {{.deleted = true}, {.text = "first"}, {.deleted = test.third_deleted, .text = nested},
                  {.text = "third"}};
    TestInstallation bbs({c});
    // Messages 1 to 4 (1 removed); their texts lie at 0, 9, 18 and 28.
    if (test.grow_second_by > 0) {
      std::string texts = ReadBytes(bbs.Work("M0001.TXT"));
      texts[9] = static_cast<char>(texts[9] + test.grow_second_by);
      WriteBytes(bbs.Work("M0001.TXT"), texts);
    }
    if (test.fourth_inside_third) SetTextOffset(bbs, 3, 18 + 4);
    const std::string before = ConferenceBytes(bbs, 1);
    const RunResult run = bbs.Run("/R");
    if (test.reason[0] == '\0') {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(bbs.Headers(1).size(), 3u);
      EXPECT_EQ(bbs.TextRecord(1, bbs.Headers(1)[1].offset), TextRecordBytes(nested, 0));
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(std::string("Conference 0001 not packed: ") + test.reason),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ConferenceBytes(bbs, 1), before);
    EXPECT_FALSE(HasWorkingFiles(bbs));
  }
}

TEST(NotPacked, TwoHeadersSharingOneTextRecordArePacked) {
  TestConference c;
  c.messages = {{.deleted = true}, {.text = "shared"}, {.text = "own"}};
  TestInstallation bbs({c});
  const std::int32_t shared = static_cast<std::int32_t>(TextRecordBytes("Hello", 0).size());
  SetTextOffset(bbs, 2, shared);
  const RunResult run = bbs.Run("");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<messptr> headers = bbs.Headers(1);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(bbs.TextRecord(1, headers[1].offset), TextRecordBytes("shared", 0));
}

TEST(NotPacked, FullDiskLeavesTheConferenceAsItWas) {
  struct Case {
    int messages;
    int limit_kib;  // files may not grow beyond this: the new text file hits the limit
  };
  // The last, partial block of the text file; a full block written behind.
  for (const Case& test : {Case{100, 64}, Case{1500, 1024}}) {
    SCOPED_TRACE(test.messages);
    TestConference c;
    c.messages = ManyMessages(test.messages, 2000);
    TestInstallation bbs({c});
    const std::string before = ConferenceBytes(bbs, 1);
    const RunResult run = bbs.Run("", "bash -c 'trap \"\" XFSZ; ulimit -f " +
                                          std::to_string(test.limit_kib) +
                                          "; exec \"$0\" \"$@\"'");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unable to write the new M0001.TXT (disk full?)"), std::string::npos)
        << run.err;
    EXPECT_EQ(ConferenceBytes(bbs, 1), before);
    EXPECT_FALSE(HasWorkingFiles(bbs));
  }
}

// ---- interrupted runs --------------------------------------------------------------

std::vector<TestConference> TwoConferences() {
  TestConference first;
  first.messages = ManyMessages(60, 300);
  TestConference second;
  second.messages = {{}};
  return {first, second};
}

// What conference 1 looks like after one clean run of "/R".
struct CleanResult {
  std::string ptr, idx, txt;
};
CleanResult CleanRun() {
  TestInstallation clean(TwoConferences());
  EXPECT_EQ(clean.Run("/R").status, 0);
  return {ReadBytes(clean.Work("M0001.PTR")), ReadBytes(clean.Work("M0001.IDX")),
          ReadBytes(clean.Work("M0001.TXT"))};
}

enum class CrashPoint {
  kWhileCopying,      // partial new files, no journal
  kJournalHalfWritten,
  kJournalWritten,    // nothing swapped yet
  kHeaderSwapped,     // PTR in place, IDX and TXT not
  kHeaderLinkedOnly,  // PTR has its backup name as a second name, not yet replaced
  kAllSwapped,        // backups and journal still there
};

TEST(Interrupted, EveryCrashPointEndsAsACleanRun) {
  const CleanResult clean = CleanRun();
  const std::string& journal = kPackJournal;
  for (const CrashPoint point :
       {CrashPoint::kWhileCopying, CrashPoint::kJournalHalfWritten, CrashPoint::kJournalWritten,
        CrashPoint::kHeaderSwapped, CrashPoint::kHeaderLinkedOnly, CrashPoint::kAllSwapped}) {
    SCOPED_TRACE(static_cast<int>(point));
    TestInstallation bbs(TwoConferences());
    const std::string original_ptr = ReadBytes(bbs.Work("M0001.PTR"));
    WriteBytes(bbs.Work("ATT0.ZIP"), "zip");
    const auto put = [&](const char* extension, const std::string& bytes) {
      WriteBytes(bbs.Work(TestInstallation::ConferenceFile(1, extension)), bytes);
    };
    const auto put_new = [&](const char* extension, const std::string& bytes) {
      WriteBytes(bbs.Work(NewFileName(extension)), bytes);
    };
    switch (point) {
      case CrashPoint::kWhileCopying:
        put_new("PTR", clean.ptr.substr(0, 239 * 3));
        put_new("IDX", clean.idx.substr(0, 16 * 3));
        put_new("TXT", "partial");
        break;
      case CrashPoint::kJournalHalfWritten:
        put_new("PTR", clean.ptr);
        put_new("IDX", clean.idx);
        put_new("TXT", clean.txt);
        WriteBytes(bbs.Work("ORVPACK.JNL"), journal.substr(0, 60));
        break;
      case CrashPoint::kJournalWritten:
      case CrashPoint::kHeaderSwapped:
      case CrashPoint::kHeaderLinkedOnly:
        put_new("PTR", clean.ptr);
        put_new("IDX", clean.idx);
        put_new("TXT", clean.txt);
        put("$AT", std::string("ATT0.ZIP") + '\0');
        WriteBytes(bbs.Work("ORVPACK.JNL"), journal);
        if (point == CrashPoint::kHeaderLinkedOnly) {
          fs::create_hard_link(bbs.Work("M0001.PTR"), bbs.Work("M0001.PBR"));
        }
        if (point == CrashPoint::kHeaderSwapped) {
          fs::rename(bbs.Work("M0001.PTR"), bbs.Work("M0001.PBR"));
          fs::rename(bbs.Work(NewFileName("PTR")), bbs.Work("M0001.PTR"));
        }
        break;
      case CrashPoint::kAllSwapped:
        for (const auto& [live, backup] : {std::pair{"PTR", "PBR"}, {"IDX", "IBX"}, {"TXT", "TBT"}}) {
          fs::rename(bbs.Work(TestInstallation::ConferenceFile(1, live)),
                     bbs.Work(TestInstallation::ConferenceFile(1, backup)));
        }
        put("PTR", clean.ptr);
        put("IDX", clean.idx);
        put("TXT", clean.txt);
        put("$AT", std::string("ATT0.ZIP") + '\0');
        WriteBytes(bbs.Work("ORVPACK.JNL"), journal);
        break;
    }
    // The next run packs only conference 2; conference 1 is put right first.
    const RunResult run = bbs.Run("/C:2");
    EXPECT_EQ(run.status, 0) << run.err;
    const bool rolled_back =
        point == CrashPoint::kWhileCopying || point == CrashPoint::kJournalHalfWritten;
    if (rolled_back) {
      EXPECT_EQ(ReadBytes(bbs.Work("M0001.PTR")), original_ptr);
      EXPECT_NE(run.err.find("Conference 1: an interrupted pack was undone"), std::string::npos);
      EXPECT_TRUE(fs::exists(bbs.Work("ATT0.ZIP")));
    } else {
      EXPECT_EQ(ReadBytes(bbs.Work("M0001.PTR")), clean.ptr);
      EXPECT_EQ(ReadBytes(bbs.Work("M0001.IDX")), clean.idx);
      EXPECT_EQ(ReadBytes(bbs.Work("M0001.TXT")), clean.txt);
      EXPECT_FALSE(fs::exists(bbs.Work("M0001.PBR")));
      EXPECT_FALSE(fs::exists(bbs.Work("ATT0.ZIP")));
      EXPECT_EQ(+bbs.Conference(1).highest, 40);
      EXPECT_EQ(+bbs.LastRead(2)[0].lmsgread, 0);
      EXPECT_NE(run.err.find("Conference 1: the interrupted pack was completed."), std::string::npos);
    }
    EXPECT_FALSE(HasWorkingFiles(bbs));
  }
}

// The journal a killed run of the version before this one left is neither
// followed nor dropped: the run stops before it changes anything and says
// what to do.
TEST(Interrupted, AJournalOfAnEarlierVersionIsRefusedNamingWhatToDo) {
  TestInstallation bbs(TwoConferences());
  const std::string journal =
      "ORVPACK JOURNAL 1\nconference 1\nbackup 0\nrenumber 1\nhighest 40\nEND\n";
  WriteBytes(bbs.Work("ORVPACK.JNL"), journal);
  WriteBytes(bbs.Work("M0001.$PT"), "new headers");
  const std::string before = ConferenceBytes(bbs, 1) + ConferenceBytes(bbs, 2);
  const RunResult run = bbs.Run("");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("MWORK\\ORVPACK.JNL was left by an interrupted run of an earlier "
                         "version;\nfinish it with that version of orvpack, then run this one."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadBytes(bbs.Work("ORVPACK.JNL")), journal);
  EXPECT_EQ(ReadBytes(bbs.Work("M0001.$PT")), "new headers");
  EXPECT_EQ(ConferenceBytes(bbs, 1) + ConferenceBytes(bbs, 2), before);
}

// Conferences are put in place in batches: one that stops half way is
// finished by the next run, every conference of it.
TEST(Interrupted, ABatchStoppedHalfWayIsFinishedByTheNextRun) {
  std::vector<TestConference> conferences(3);
  for (TestConference& c : conferences) c.messages = ManyMessages(60, 300);
  TestInstallation clean(conferences);
  ASSERT_EQ(clean.Run("/R").status, 0);

  TestInstallation bbs(conferences);
  // Conference 2's previous header file cannot take its backup name.
  fs::create_directory(bbs.Work("M0002.PBR"));
  WriteBytes(bbs.Work("M0002.PBR/inside"), "");
  const RunResult stopped = bbs.Run("/R");
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.err.find("Unable to finish packing conference 2!"), std::string::npos)
      << stopped.err;
  EXPECT_EQ(ConferenceBytes(bbs, 1), ConferenceBytes(clean, 1));

  fs::remove_all(bbs.Work("M0002.PBR"));
  const RunResult run = bbs.Run("/R");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const int conference : {1, 2, 3}) {
    EXPECT_NE(run.err.find("Conference " + std::to_string(conference) +
                           ": the interrupted pack was completed."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ConferenceBytes(bbs, conference), ConferenceBytes(clean, conference));
  }
  EXPECT_EQ(ReadBytes(bbs.Work("MCONF.DAT")), ReadBytes(clean.Work("MCONF.DAT")));
  EXPECT_EQ(ReadBytes(bbs.Work("USERS.SUP")), ReadBytes(clean.Work("USERS.SUP")));
  EXPECT_FALSE(HasWorkingFiles(bbs));
}

pid_t Start(const TestInstallation& bbs, const std::vector<std::string>& args,
            const std::string& retry_ms = "5", const std::string& err_path = "/dev/null") {
  std::vector<std::string> words = {ORVBBS_BIN "/orvpack"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string retry = "ORVBBS_RETRY_MS=" + retry_ms;
  std::vector<std::string> env_words = {"ORVBBS_UI=headless", retry, "TZ=UTC"};
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, bbs.dir().c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  for (int i = 0; i < 30000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(Interrupted, KillDuringThePackThenTheNextRunRestoresAndPacks) {
  TestConference big;
  big.messages = ManyMessages(20000, 2000);
  big.backup = true;
  const std::vector<TestConference> conferences = {big};
  TestInstallation clean(conferences);
  ASSERT_EQ(clean.Run("/R").status, 0);

  TestInstallation bbs(conferences);
  const std::string original = ConferenceBytes(bbs, 1);
  const pid_t pid = Start(bbs, {"/R"});
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ignored;
    return NewTextFileSize(bbs) > 4096;
  }));
  kill(pid, SIGKILL);
  Wait(pid);
  EXPECT_EQ(ConferenceBytes(bbs, 1), original);  // nothing of the live files changed

  const RunResult run = bbs.Run("/R");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ConferenceBytes(bbs, 1), ConferenceBytes(clean, 1));
  EXPECT_EQ(ReadBytes(bbs.Work("M0001.PBR")) + "|" + ReadBytes(bbs.Work("M0001.IBX")) + "|" +
                ReadBytes(bbs.Work("M0001.TBT")) + "|",
            original);
  EXPECT_FALSE(HasWorkingFiles(bbs));
}

// ---- a BBS node at work while the packer runs ---------------------------------------------

TEST(Concurrency, NodeUpdatesUsersWhileThePackerWaitsForTheirRecords) {
  constexpr int kUsers = 40;
  TestConference big;
  big.messages = ManyMessages(3000, 500);
  TestConference other;
  other.messages = {{}};
  TestInstallation bbs({big, other}, kUsers);
  const std::string sup_path = bbs.Work("USERS.SUP");
  const std::int64_t record_bytes = 2 * 10;
  setenv("ORVBBS_RETRY_MS", "5", 1);

  std::FILE* sup = dos::fsopen(sup_path.c_str(), "r+b", dos::kDenyNone);
  ASSERT_NE(sup, nullptr);
  // The node holds user 1's record, so the packer waits in the last-read
  // pass at the end of the run, the conferences already in place and free.
  auto held = std::make_unique<dos::FsRangeLock>(sup, 0, record_bytes);
  ASSERT_TRUE(held->locked());
  const std::string err_path = bbs.dir() + "/err.txt";
  const pid_t pid = Start(bbs, {"/R"}, "100", err_path);
  ASSERT_TRUE(WaitFor([&] {
    return fs::exists(bbs.Work("ORVPACK.LRD")) && !fs::exists(bbs.Work("ORVPACK.JNL")) &&
           bbs.Headers(1).size() == 2000u;
  }));

  // Meanwhile the node counts new messages for every user, record by record.
  std::vector<int> added(kUsers + 1, 0);
  const auto count_messages = [&](int first_user) {
    for (int user = first_user; user <= kUsers; ++user) {
      const std::int64_t offset = (user - 1) * record_bytes;
      const dos::FsRangeLock record(sup, static_cast<std::uint32_t>(offset), record_bytes);
      ASSERT_TRUE(record.locked());
      messlmr lmr[2];
      ASSERT_EQ(fseeko(sup, offset, SEEK_SET), 0);
      ASSERT_EQ(dos::fsread(lmr, sizeof lmr, 1, sup), 1u);
      ASSERT_EQ(+lmr[0].queue, 1);  // a whole record, never a torn one
      ASSERT_EQ(+lmr[1].priv, 2);
      const std::int32_t lmsgread = lmr[0].lmsgread;
      ASSERT_TRUE(lmsgread == 101 || lmsgread == 0);
      ++lmr[0].waiting;
      ++lmr[1].waiting;
      ASSERT_EQ(fseeko(sup, offset, SEEK_SET), 0);
      ASSERT_EQ(dos::fswrite(lmr, sizeof lmr, 1, sup), 1u);
      ++added[static_cast<std::size_t>(user)];
    }
  };
  count_messages(2);
  held.reset();  // the packer may go on
  int raw_status = 0;
  while (waitpid(pid, &raw_status, WNOHANG) == 0) count_messages(1);
  EXPECT_TRUE(WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0) << ReadBytes(err_path);
  std::fclose(sup);

  EXPECT_FALSE(fs::exists(bbs.Work("ORVPACK.LRD")));
  EXPECT_EQ(bbs.Headers(1).size(), 2000u);
  for (int user = 1; user <= kUsers; ++user) {
    const std::vector<messlmr> lmr = bbs.LastRead(user);
    EXPECT_EQ(+lmr[0].lmsgread, 0) << user;
    EXPECT_EQ(+lmr[0].waiting, user + added[static_cast<std::size_t>(user)]) << user;
    EXPECT_EQ(+lmr[1].waiting, user + added[static_cast<std::size_t>(user)]) << user;
    EXPECT_EQ(+lmr[1].lmsgread, 0) << user;
  }
}

// A node adds conference 2 to MCONF.DAT after the packer has counted the
// conferences for USERS.SUP but before it holds MCONF.DAT: conference 2 is
// packed and renumbered, and its last-read reset, for which the supplemental
// records have no entry yet, is skipped with a message instead of writing
// past the records.
TEST(Concurrency, ConferenceAddedDuringStartUpIsRenumberedWithoutLastReadReset) {
  TestInstallation bbs({TestConference{}});
  for (const char* extension : {"PTR", "IDX", "TXT"}) {
    WriteBytes(bbs.Work(TestInstallation::ConferenceFile(2, extension)), "");
  }
  const std::string sup_before = ReadBytes(bbs.Work("USERS.SUP"));
  const dos::OpenResult node = dos::OpenShared(bbs.Work("MCONF.DAT"), "r+b", dos::kDenyNone);
  ASSERT_NE(node.stream, nullptr);

  const std::string err_path = bbs.dir() + "/err.txt";
  const pid_t pid = Start(bbs, {"/C:2", "/R"}, "5", err_path);
  // USERS.SUP is the last file the packer opens at start-up.
  ASSERT_TRUE(WaitFor([&] {
    const dos::OpenResult probe = dos::OpenShared(bbs.Work("USERS.SUP"), "rb", dos::kDenyWrite);
    if (probe.stream != nullptr) std::fclose(probe.stream);
    return probe.error == dos::Error::kAccessDenied;
  }));
  const messconf added{};
  ASSERT_EQ(fseeko(node.stream, 0, SEEK_END), 0);
  ASSERT_EQ(dos::fswrite(&added, sizeof added, 1, node.stream), 1u);
  std::fclose(node.stream);

  int raw_status = 0;
  waitpid(pid, &raw_status, 0);
  EXPECT_TRUE(WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0);
  EXPECT_NE(ReadBytes(err_path).find("Conference 2 has no entry in USERS.SUP"), std::string::npos)
      << ReadBytes(err_path);
  EXPECT_EQ(ReadBytes(bbs.Work("USERS.SUP")), sup_before);
  EXPECT_EQ(+bbs.Conference(2).highest, 0);
}

// ---- what a sysop may need back ----------------------------------------------------------

// A conference with nothing to remove is left alone: its backups still hold
// what the previous run removed.
TEST(Backups, ASecondRunWithNothingToRemoveKeepsTheBackups) {
  TestConference kept;
  kept.backup = true;
  kept.messages = {{.deleted = true, .text = "only copy"}, {}, {}};
  TestInstallation bbs({kept});
  const std::string original = ConferenceBytes(bbs, 1);
  ASSERT_EQ(bbs.Run("").status, 0);
  const std::string packed = ConferenceBytes(bbs, 1);
  const auto backups = [&] {
    std::string bytes;
    for (const char* extension : {"PBR", "IBX", "TBT"}) {
      bytes += ReadBytes(bbs.Work(TestInstallation::ConferenceFile(1, extension))) + "|";
    }
    return bytes;
  };
  ASSERT_EQ(backups(), original);

  const RunResult second = bbs.Run("");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(backups(), original);
  EXPECT_EQ(ConferenceBytes(bbs, 1), packed);
  EXPECT_NE(second.out.find("0001"), std::string::npos) << second.out;
  EXPECT_FALSE(HasWorkingFiles(bbs));

  // /R renumbers, which is a change: the pack goes ahead.
  EXPECT_EQ(bbs.Run("/R").status, 0);
  EXPECT_EQ(backups(), packed);

  // A second /R finds the numbers as renumbering leaves them: not a byte of
  // MWORK changes, the backups and MCONF.DA$ included.
  const auto work_bytes = [&] {
    std::map<std::string, std::string> bytes;
    for (const std::string& name : bbs.WorkFiles()) bytes[name] = ReadBytes(bbs.Work(name));
    return bytes;
  };
  const auto renumbered = work_bytes();
  EXPECT_EQ(bbs.Run("/R").status, 0);
  EXPECT_EQ(work_bytes(), renumbered);
}

// The line of conference `conference` in a run's report.
std::string ReportLine(const std::string& out, int conference) {
  char number[8];
  std::snprintf(number, sizeof number, "%04d ", conference);
  const std::size_t start = out.find(number);
  return start == std::string::npos ? std::string() : out.substr(start, out.find('\n', start) - start);
}

// A conference that the pack leaves as it is is decided from its header and
// index records: its texts are neither read nor copied, so neither a
// damaged text file nor a disk without room for a copy stops it, and the
// dry run says the same.
TEST(Unchanged, NothingToChangeIsDecidedWithoutTheTexts) {
  const auto cut_last_text = [](const TestInstallation& bbs) {
    const std::string text = ReadBytes(bbs.Work("M0001.TXT"));
    WriteBytes(bbs.Work("M0001.TXT"), text.substr(0, text.size() - 2));
  };
  const struct {
    const char* what;
    const char* args;
    int messages;
    std::string prefix;
    bool cut_text;
  } cases[] = {
      {"last text cut short", "", 3, "", true},
      {"last text cut short, /R", "/R", 3, "", true},
      {"last text cut short, /R --keep-last-read", "/R --keep-last-read", 3, "", true},
      {"no room for a copy", "", 100, "bash -c 'trap \"\" XFSZ; ulimit -f 64; exec \"$0\" \"$@\"'",
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    TestConference c;
    c.messages.resize(static_cast<std::size_t>(test.messages));
    for (TestMessage& m : c.messages) m.text = std::string(2000, 'x');
    TestInstallation bbs({c});
    if (test.cut_text) cut_last_text(bbs);
    const std::string before = ConferenceBytes(bbs, 1);
    const RunResult dry = bbs.Run(std::string("--dry-run ") + test.args);
    const RunResult run = bbs.Run(test.args, test.prefix);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string count = std::to_string(test.messages);
    const std::string column = std::string(8 - count.size(), ' ') + count;
    EXPECT_TRUE(ReportLine(run.out, 1).ends_with(" 0" + column + column)) << run.out;
    EXPECT_EQ(ConferenceBytes(bbs, 1), before);
    EXPECT_FALSE(fs::exists(bbs.Work("M0001.PBR")));
    EXPECT_FALSE(HasWorkingFiles(bbs));
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(ReportLine(dry.out, 1), ReportLine(run.out, 1));
    EXPECT_EQ(+bbs.Conference(1).highest, test.messages);
  }
}

// Ctrl-C or SIGTERM while a conference is being copied: the conference is
// put back as it was, the packer's own files are gone, stderr says so, and
// the status tells the signal.
TEST(Interrupted, CtrlCOrSigtermPutsTheConferenceBackAndSaysSo) {
  for (const orvtest::InterruptingSignal& c : orvtest::kInterruptingSignals) {
    SCOPED_TRACE(c.name);
    TestConference big;
    big.messages = ManyMessages(8000, 2000);
    TestConference untouched;
    untouched.messages = {{.deleted = true}, {}};
    TestInstallation bbs({big, untouched});
    const std::string original_1 = ConferenceBytes(bbs, 1);
    const std::string original_2 = ConferenceBytes(bbs, 2);
    const std::string err_path = bbs.dir() + "/err.txt";
    const pid_t pid = Start(bbs, {"/R"}, "5", err_path);
    ASSERT_TRUE(WaitFor([&] {
      return NewTextFileSize(bbs) > 4096;
    }));
    kill(pid, c.signal_number);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    const std::string err = ReadBytes(err_path);
    fs::remove(err_path);
    const std::string said = std::string("orvpack: interrupted by ") + c.name;
    // On a machine slow to deliver the signal the first conference may have
    // reached its journal; it is then finished, and the stop comes before the
    // next one.
    if (err.find(said + " before conference 0002") != std::string::npos) {
      EXPECT_NE(ConferenceBytes(bbs, 1), original_1);
    } else {
      EXPECT_NE(err.find(said + " while packing conference 0001: it and the conferences after "
                                "it are as they were."),
                std::string::npos)
          << err;
      EXPECT_EQ(ConferenceBytes(bbs, 1), original_1);
    }
    EXPECT_EQ(ConferenceBytes(bbs, 2), original_2);
    EXPECT_FALSE(HasWorkingFiles(bbs));
  }
}

// ---- what the pack cannot finish stays journaled -----------------------------------------

// Ctrl-C, SIGTERM or SIGHUP while the packer waits for a file that a node
// holds ends the wait at once: the run stops where it is, puts back what it
// was changing, says so, and ends with the signal's status long before its
// 60 attempts of a second each are over.
TEST(Interrupted, ASignalEndsAWaitForAHeldFile) {
  struct HeldCase {
    const char* file;  // in MWORK
    const char* mode;
    int share;
    bool lock_first_user;  // a record lock on user 1's record instead of the open
    const char* args;
    int signal_number;
    int status;
    const char* said;
  };
  const HeldCase cases[] = {
      {"M0001.PTR", "r+b", dos::kDenyNone, false, "", SIGINT, 130,
       "orvpack: interrupted by Ctrl-C while packing conference 0001: it and the conferences "
       "after it are as they were."},
      {"MCONF.DAT", "r+b", dos::kDenyNone, false, "/R", SIGTERM, 143,
       "orvpack: interrupted by SIGTERM before packing began: nothing was changed."},
      {"USERS.SUP", "rb", dos::kDenyAll, false, "", SIGHUP, 129,
       "\nUnable to open: USERS.SUP\n\n"},
      {"USERS.SUP", "r+b", dos::kDenyNone, true, "/R", SIGINT, 130,
       "orvpack: interrupted by Ctrl-C while setting the last-read pointers: the next run "
       "finishes them."},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.args);
    TestConference first;
    first.messages = {{.deleted = true}, {}, {}};
    TestConference second;
    second.messages = {{.deleted = true}, {}};
    TestInstallation bbs({first, second});
    const std::string original_1 = ConferenceBytes(bbs, 1);
    const std::string original_2 = ConferenceBytes(bbs, 2);
    std::FILE* node = dos::fsopen(bbs.Work(c.file).c_str(), c.mode, c.share);
    ASSERT_NE(node, nullptr);
    if (c.lock_first_user) {
      ASSERT_TRUE(dos::fslock(node, 0, 2 * sizeof(messlmr)));
    }
    const std::string err_path = bbs.dir() + "/err.txt";
    const pid_t pid = Start(bbs, c.args[0] == '\0' ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.args},
                            "1000", err_path);
    const std::string waiting = std::string("Waiting for ") + c.file;
    const bool waits =
        WaitFor([&] { return ReadBytes(err_path).find(waiting) != std::string::npos; });
    kill(pid, waits ? c.signal_number : SIGKILL);
    int raw = 0;
    // Ended long before the 60 attempts: else the wait was not cut short.
    const bool ended = WaitFor([&] { return waitpid(pid, &raw, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
    }
    if (c.lock_first_user) dos::fsunlock(node, 0, 2 * sizeof(messlmr));
    std::fclose(node);
    ASSERT_TRUE(waits) << ReadBytes(err_path);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    const std::string err = ReadBytes(err_path);
    fs::remove(err_path);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("Stopped waiting for ") + c.file), std::string::npos) << err;
    if (!c.lock_first_user) {
      EXPECT_EQ(ConferenceBytes(bbs, 1), original_1);
      EXPECT_EQ(ConferenceBytes(bbs, 2), original_2);
      EXPECT_FALSE(HasWorkingFiles(bbs));
      continue;
    }
    // Both conferences packed, the last-read pointers not yet set: the next
    // run sets them.
    EXPECT_EQ(bbs.Headers(1).size(), 2u);
    EXPECT_EQ(bbs.Headers(2).size(), 1u);
    EXPECT_TRUE(fs::exists(bbs.Work("ORVPACK.LRD")));
    const RunResult next = bbs.Run("/R");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(+bbs.LastRead(1)[0].lmsgread, 0);
    EXPECT_FALSE(fs::exists(bbs.Work("ORVPACK.LRD")));
    EXPECT_FALSE(HasWorkingFiles(bbs));
  }
}

// A node holds the record the journaled pack must still update (MCONF.DAT's
// `highest`, a user's last-read pointer): the run stops with a message and
// keeps what is left to do (the journal; the list of last-read changes once
// the conference is in place); the next run, with the record free, finishes.
TEST(Interrupted, AnUpdateThatCannotBeWrittenIsKeptForTheNextRun) {
  struct HeldCase {
    const char* what;
    const char* file;
    std::uint32_t offset;
    std::uint32_t length;
    const char* title;
    const char* reason;
    const char* kept;  // the file that keeps the work
  };
  const HeldCase cases[] = {
      {"MCONF.DAT record", "MCONF.DAT", 0, kMessConfSize, "Unable to finish packing conference 1!",
       "its record of MCONF.DAT", "ORVPACK.JNL"},
      {"USERS.SUP record", "USERS.SUP", 20, 20, "Unable to set the last-read pointers!",
       "USERS.SUP", "ORVPACK.LRD"},
  };
  const std::string& journal = kPackJournal;
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestInstallation bbs(TwoConferences());
    WriteBytes(bbs.Work("ORVPACK.JNL"), journal);
    setenv("ORVBBS_RETRY_MS", "5", 1);
    std::FILE* node = dos::fsopen(bbs.Work(c.file).c_str(), "rb", dos::kDenyNone);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(dos::LockRange(fileno(node), c.offset, c.length), dos::Error::kNone);

    const RunResult held = bbs.Run("/C:2");
    EXPECT_EQ(held.status, 1);
    EXPECT_NE(held.err.find(c.title), std::string::npos) << held.err;
    EXPECT_NE(held.err.find(c.reason), std::string::npos) << held.err;
    EXPECT_NE(held.err.find("the next run finishes"), std::string::npos) << held.err;
    EXPECT_TRUE(fs::exists(bbs.Work(c.kept)));
    std::fclose(node);

    const RunResult next = bbs.Run("/C:2");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(+bbs.Conference(1).highest, 40);
    EXPECT_EQ(+bbs.LastRead(2)[0].lmsgread, 0);
    EXPECT_FALSE(HasWorkingFiles(bbs));
  }
}

// A last-read list that cannot be removed (a directory holds its name): the
// run stops before it packs anything, naming the files by their host paths,
// and the next run packs once the name is free.
TEST(Interrupted, ALastReadListThatCannotBeRemovedIsNamedAndNothingIsPacked) {
  TestConference c;
  c.messages = {{.deleted = true}, {}, {}};
  TestInstallation bbs({c});
  fs::create_directory(bbs.Work("ORVPACK.LRD"));
  const std::string before = ConferenceBytes(bbs, 1);

  const RunResult held = bbs.Run("/R");
  EXPECT_EQ(held.status, 1);
  const std::string work = fs::canonical(bbs.Work("")).string();
  EXPECT_NE(held.err.find("Unable to write " + work + "/ORVPACK.LRP or " + work + "/ORVPACK.LRD;"),
            std::string::npos)
      << held.err;
  EXPECT_EQ(ConferenceBytes(bbs, 1), before);

  fs::remove(bbs.Work("ORVPACK.LRD"));
  const RunResult next = bbs.Run("/R");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(+bbs.Conference(1).highest, 2);
  EXPECT_EQ(+bbs.LastRead(1)[0].lmsgread, 0);
  EXPECT_FALSE(HasWorkingFiles(bbs));
}

// ---- the release the installation is in ---------------------------------------------------

// Every file of the tree, relative path -> bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = ReadBytes(entry.path().string());
    }
  }
  return files;
}

// Another release's files are never read as 5.0 records nor written: one line
// says what was found and what to run, status 1, and the tree is as it was.
TEST(Release, AnotherReleaseIsRefusedBeforeAnythingIsWritten) {
  struct ReleaseCase {
    const char* release;  // mksample --release, or "" for an empty directory
    const char* line;
  };
  const ReleaseCase cases[] = {
      {"4.x", "This installation's data is release 4.x; run up4xto50 first."},
      {"3.3", "This installation's data is release 3.x; run up33to40 and up4xto50 first."},
      {"2.1", "This installation's data is release 2.1; run up21to30, up33to40 and up4xto50 first."},
      {"", "Unable to locate SYSDAT1.DAT!"},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.release);
    TestInstallation bbs({});
    fs::remove_all(bbs.dir());
    fs::create_directory(bbs.dir());
    if (c.release[0] != '\0') {
      const std::string make = "ORVBBS_DRIVE_C='" + fs::path(bbs.dir()).parent_path().string() +
                               "' " ORVBBS_BIN "/mksample '" + bbs.dir() +
                               "' --release " + c.release + " --conferences 2 >/dev/null";
      ASSERT_EQ(std::system(make.c_str()), 0);
    }
    const std::map<std::string, std::string> before = Tree(bbs.dir());
    const RunResult run = bbs.Run("");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.line) << run.err;
    EXPECT_EQ(Tree(bbs.dir()), before);
  }
}

// A directory that is no complete installation (a fresh copy may hold
// SYSDAT1.DAT alone): the run says what is missing and creates nothing.
TEST(Release, AMissingDataFileIsReportedAndNothingIsWritten) {
  struct MissingCase {
    std::vector<std::string> removed;  // from MWORK
    const char* line;
  };
  const MissingCase cases[] = {
      {{"MCONF.DAT", "USERS.DAT", "USERS.SUP", "USERS.IDX", "FAREA.DAT", "M0001.PTR",
        "M0001.IDX", "M0001.TXT"},
       "Unable to pack: no message conferences: MWORK\\MCONF.DAT is missing."},
      {{"MCONF.DAT"}, "Unable to pack: no message conferences: MWORK\\MCONF.DAT is missing."},
      {{"USERS.DAT"}, "Unable to pack: no user records: MWORK\\USERS.DAT is missing."},
      {{"USERS.SUP"}, "Unable to pack: no last-read pointers: MWORK\\USERS.SUP is missing."},
      {{"USERS.IDX"}, "Unable to pack: no user index: MWORK\\USERS.IDX is missing."},
      {{"FAREA.DAT"}, "Unable to pack: no file areas: MWORK\\FAREA.DAT is missing."},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.line);
    TestConference conference;
    conference.messages = {{.deleted = true}, {}};
    TestInstallation bbs({conference});
    for (const std::string& name : c.removed) fs::remove(bbs.Work(name));
    const std::map<std::string, std::string> before = Tree(bbs.dir());
    for (const char* args : {"", "/R"}) {
      const RunResult run = bbs.Run(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.line) << run.err;
      EXPECT_EQ(Tree(bbs.dir()), before);
    }
  }
}

// With /R, MCONF.DA$ holds MCONF.DAT from before the run changed it: when
// that copy cannot be made, the conference is not packed and MCONF.DAT
// keeps its highest number.
TEST(NotPacked, ACopyOfMconfThatCannotBeMadeStopsTheRenumberedConference) {
  TestConference c;
  c.messages = {{.deleted = true}, {}, {}};
  TestInstallation bbs({c});
  fs::create_directory(bbs.Work("MCONF.DA$"));  // no file can take its name
  const std::string before = ConferenceBytes(bbs, 1);
  const std::string mconf = ReadBytes(bbs.Work("MCONF.DAT"));
  const RunResult run = bbs.Run("/R");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Conference 0001 not packed: unable to keep a copy of MCONF.DAT as "
                         "MCONF.DA$ before changing it"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ConferenceBytes(bbs, 1), before);
  EXPECT_EQ(ReadBytes(bbs.Work("MCONF.DAT")), mconf);
  EXPECT_EQ(+bbs.LastRead(1)[0].lmsgread, 101);
  EXPECT_FALSE(fs::exists(bbs.Work("ORVPACK.RUN")));
  EXPECT_FALSE(HasWorkingFiles(bbs));
}

}  // namespace
