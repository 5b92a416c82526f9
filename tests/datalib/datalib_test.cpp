// The data library on small installations built in a temporary directory:
// start-up, record operations, searches, user lookups, message counting
// (also by two processes at once) and the fatal messages.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "data/namekey.h"
#include "data/orvlib.h"
#include "data/records.h"
#include "data/text.h"
#include "dos/dos.h"

namespace {

namespace fs = std::filesystem;

// Shared-file retries a few milliseconds apart, so contention costs little.
const bool kFastRetries = setenv("ORVBBS_RETRY_MS", "5", 1) == 0;

// A user's position in the list fixes the record number: the first entry becomes record 1 in
// USERS.DAT and in both indexes.
struct User {
  std::string name;
  std::string alias;
};

// A copy of a field of a packed record (gtest would bind a reference to it).
template <typename Field>
Field Value(Field field) {
  return field;
}

// Gives the record exactly as it lies in memory, which is how these tests expect it on disk. This
// holds only for plain records without pointers.
template <typename Record>
std::string BytesOf(const Record& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// A main BBS directory with MWORK below it, removed at the end of the test.
class Installation {
 public:
  Installation() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array rather
    // than a string literal.
    char pattern[] = "/tmp/orvdata.XXXXXX";
    main_ = ::mkdtemp(pattern);
    fs::create_directory(main_ / "MWORK");
  }
  ~Installation() { fs::remove_all(main_); }

  const fs::path& main() const { return main_; }
  fs::path work(const std::string& name) const { return main_ / "MWORK" / name; }

  // Replaces the whole file. The temporary stream is destroyed at the end of the statement, so the
  // bytes are flushed and the file is closed before the library opens it.
  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a missing file and an empty one look
  // the same here.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void WriteSysdat1(bool aliases) const {
    // Value initialization zeroes the fields not set below, so the file contents are the same on
    // every run.
    sysdat1 record{};
    SetText(record.bbsname, "Test BBS");
    record.aliases = aliases ? 1 : 0;
    record.version_major = 5;
    Write(main_ / "SYSDAT1.DAT", BytesOf(record));
  }

  // MCONF.DAT with `count` conferences named "Conference n".
  void WriteConferences(int count) const {
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
      messconf record{};
      SetText(record.desc, "Conference " + std::to_string(n));
      bytes += BytesOf(record);
    }
    Write(work("MCONF.DAT"), bytes);
  }

  void WriteFileAreas(int count) const {
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
      farea record{};
      SetText(record.name, "Area " + std::to_string(n));
      bytes += BytesOf(record);
    }
    Write(work("FAREA.DAT"), bytes);
  }

  // USERS.DAT, USERS.IDX and ALIAS.IDX (sorted by key), and a USERS.SUP of
  // zeroed records of `sup_bytes` each.
  void WriteUsers(const std::vector<User>& users, std::size_t sup_bytes) const {
    // Builds the three user files together so that they agree. With three users and 22
    // supplemental bytes, USERS.SUP is 66 bytes long. The caller has to pass the length that
    // follows from its conferences and file areas, or the library's offsets will not match the
    // file.
    std::string records;
    std::vector<userindex> names;
    std::vector<userindex> aliases;
    for (std::size_t i = 0; i < users.size(); ++i) {
      userrec record{};
      SetText(record.username, users[i].name);
      SetText(record.useralias, users[i].alias);
      // A recognizable filler: update tests look for 0x5A afterwards to see that rewriting a user
      // record carried this field along.
      std::memset(record.bbs1, 0x5A, sizeof record.bbs1);
      records += BytesOf(record);
      const auto number = static_cast<std::uint16_t>(i + 1);
      names.push_back({NameKey(users[i].name), number});
      aliases.push_back({NameKey(users[i].alias), number});
    }
    Write(work("USERS.DAT"), records);
    Write(work("USERS.IDX"), IndexBytes(names));
    Write(work("ALIAS.IDX"), IndexBytes(aliases));
    Write(work("USERS.SUP"), std::string(users.size() * sup_bytes, '\0'));
  }

  // Takes the entries by value, so sorting leaves the caller's list alone. The lookup halves the
  // index, so keys must ascend; std::sort promises no particular order among equal keys, which is
  // why the test of equal keys writes its index by hand.
  static std::string IndexBytes(std::vector<userindex> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const userindex& a, const userindex& b) { return a.namecrc < b.namecrc; });
    std::string bytes;
    for (const userindex& entry : entries) bytes += BytesOf(entry);
    return bytes;
  }

  // Mnnnn.IDX with the given message numbers.
  void WriteMessageIndex(int conference, const std::vector<std::int32_t>& numbers) const {
    // The numbers are written in the order given, without sorting, so the caller has to list them
    // in ascending order for the searches to work.
    std::string bytes;
    for (const std::int32_t number : numbers) {
      messidx record{};
      record.number = number;
      bytes += BytesOf(record);
    }
    char name[16];
    // Pads to four digits, so conference 1 gives M0001.IDX.
    std::snprintf(name, sizeof name, "M%04d.IDX", conference);
    Write(work(name), bytes);
  }

 private:
  fs::path main_;
};

// Takes the pointer by reference so that the library's own global becomes null. A second call then
// does nothing instead of closing the same stream twice.
void CloseStream(std::FILE*& stream) {
  if (stream != nullptr) std::fclose(stream);
  stream = nullptr;
}

// The library's streams are globals and outlive a test. Closing them lets the next start-up in
// this process begin with null pointers and releases the files before their directory is removed.
void CloseLibrary() {
  for (std::FILE** stream : {&mcfile, &mpfile, &mifile, &fafile, &ufile, &usfile}) {
    CloseStream(*stream);
  }
}

struct ChildOutcome {
  int status = -1;     // exit status, or -1 when it did not exit normally
  std::string stderr_text;
};

// Runs `body` in a child process and collects its exit status and stderr.
ChildOutcome RunInChild(const std::function<void()>& body) {
  // Anything still buffered would be copied by fork and could be printed a second time when the
  // child exits through the library.
  std::fflush(stdout);
  std::fflush(stderr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[1]);
    // The body is expected to end the process itself. If it returns, status 99 tells the parent
    // that no fatal error occurred, and _exit keeps the child from running on into the test
    // framework or the destructors that would delete the parent's directory.
    body();
    ::_exit(99);
  }
  ::close(pipe_fds[1]);
  ChildOutcome outcome;
  char chunk[256];
  ssize_t got = 0;
  // Reading ends only when every write end of the pipe is closed, which is why the parent closed
  // its own above. Draining the pipe before waiting also avoids a deadlock with a child that fills
  // it.
  while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
    outcome.stderr_text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  // The exit code has meaning only after a normal exit; a child killed by a signal keeps -1.
  if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  return outcome;
}

// The library works on global state, so each test points it at a fresh directory and closes its
// streams afterwards. TearDown runs before the members are destroyed, so the files are closed by
// the time install_ removes them.
class DataLibrary : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kFastRetries);
    // Must be set before InitializeOrvLib, which looks for SYSDAT1.DAT there.
    orvtel_dir = install_.main().string();
  }
  void TearDown() override { CloseLibrary(); }

  // Three users, two conferences, one file area; supplemental records of 22 bytes.
  void StandardInstallation(bool aliases) {
    // Rewrites every file from scratch, so calling this again inside a loop also resets the
    // counters left by the previous round. It only prepares the disk; the test still has to call
    // InitializeOrvLib.
    install_.WriteSysdat1(aliases);
    install_.WriteConferences(2);
    install_.WriteFileAreas(1);
    install_.WriteUsers(users_, 2 * kMessLmrSize + 2);
  }

  std::vector<User> users_{{"Alice Smith", "Al"}, {"Bob Jones", "Bobby"}, {"Carol King", "Cee"}};
  Installation install_;
};

// ---- start-up -----------------------------------------------------------------

TEST_F(DataLibrary, StartUpCreatesMissingDataFilesEmpty) {
  install_.WriteSysdat1(false);
  InitializeOrvLib();
  for (const char* name : {"MCONF.DAT", "FAREA.DAT", "USERS.DAT", "USERS.SUP", "USERS.IDX"}) {
    ASSERT_TRUE(fs::exists(install_.work(name))) << name;
    EXPECT_EQ(fs::file_size(install_.work(name)), 0u) << name;
  }
  EXPECT_FALSE(fs::exists(install_.work("ALIAS.IDX")));
  EXPECT_EQ(NumberOfMessageAreas, 0);
  EXPECT_EQ(NumberOfFileAreas, 0);
  EXPECT_EQ(NumberOfUsers, 0);
  // No conferences and no file areas leave nothing to store per user, so the record length is 0.
  EXPECT_EQ(SupplementalLength, 0);
  EXPECT_EQ(userindex_search(NameKey("Anyone")), -1);
}

TEST_F(DataLibrary, StartUpWithAliasesCreatesAliasIndexToo) {
  install_.WriteSysdat1(true);
  InitializeOrvLib();
  EXPECT_TRUE(fs::exists(install_.work("ALIAS.IDX")));
}

TEST_F(DataLibrary, StartUpCountsWholeRecordsAndKeepsUserFilesOpen) {
  install_.WriteSysdat1(false);
  install_.WriteConferences(3);
  install_.WriteFileAreas(2);
  // The stray tails on both files are shorter than one record, so the counts must be rounded down:
  // 3 conferences and 2 areas, not one more of either.
  Installation::Write(install_.work("MCONF.DAT"),
                      Installation::Read(install_.work("MCONF.DAT")) + std::string(100, 'x'));
  Installation::Write(install_.work("FAREA.DAT"),
                      Installation::Read(install_.work("FAREA.DAT")) + std::string(1000, 'x'));
  install_.WriteUsers(users_, 3 * kMessLmrSize + 2 * 2);

  InitializeOrvLib();

  EXPECT_EQ(std::string(TextOf(SYSDATA.bbsname)), "Test BBS");
  EXPECT_EQ(NumberOfMessageAreas, 3);
  EXPECT_EQ(NumberOfFileAreas, 2);
  // Three conference entries of 10 bytes plus two file area entries of 2 bytes: 30 + 4 = 34.
  EXPECT_EQ(SupplementalLength, 34);
  EXPECT_EQ(MESSLMR.size(), 3u);
  EXPECT_EQ(FILEUSER.size(), 2u);
  EXPECT_EQ(NumberOfUsers, 3);
  EXPECT_EQ(USERINDEX.size(), 3u);
  EXPECT_TRUE(ALIASINDEX.empty());
  // The conference and area files are needed only for counting at start-up, so tests that use
  // their records call open_mconf or open_files first. The user files can be used at once.
  EXPECT_EQ(mcfile, nullptr);
  EXPECT_EQ(fafile, nullptr);
  EXPECT_NE(ufile, nullptr);
  EXPECT_NE(usfile, nullptr);
}

TEST_F(DataLibrary, MissingSystemRecordStopsBeforeAnyOtherFileIsTouched) {
  // The fatal path ends the process, so it runs in a child; the parent then examines the same
  // directory on disk.
  const ChildOutcome outcome = RunInChild([] { InitializeOrvLib(); });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.stderr_text, "\nUnable to open: SYSDAT1.DAT\n\n");
  EXPECT_TRUE(fs::is_empty(install_.main() / "MWORK"));
}

TEST_F(DataLibrary, SystemRecordIsWrittenBackWhole) {
  StandardInstallation(false);
  InitializeOrvLib();
  SetText(SYSDATA.sysopname, "New Sysop");
  // Changes a byte outside the named settings too, so a write that skipped the reserved area would
  // be noticed.
  SYSDATA.reserved[74] = 0xEE;
  write_orvtel_sysobj();
  EXPECT_EQ(Installation::Read(install_.main() / "SYSDAT1.DAT"), BytesOf(SYSDATA));
}

// ---- record operations ----------------------------------------------------------

TEST_F(DataLibrary, ConferenceAndFileAreaRecordsRoundTrip) {
  StandardInstallation(false);
  InitializeOrvLib();

  open_mconf();
  EXPECT_EQ(mconf_numrecords(), 2);
  read_mconf(2);
  EXPECT_EQ(std::string(TextOf(MCONFDATA.desc)), "Conference 2");
  MCONFDATA.highest = 1234;
  write_mconf(2);
  // Reading record 1 overwrites the shared buffer, so the 1234 found after reading record 2 again
  // must have come from the file.
  read_mconf(1);
  read_mconf(2);
  EXPECT_EQ(Value(MCONFDATA.highest), 1234);

  open_files();
  EXPECT_EQ(files_numrecords(), 1);
  read_files(1);
  EXPECT_EQ(std::string(TextOf(FAREADATA.name)), "Area 1");
  FAREADATA.ext[767] = 7;
  // Only one area exists, so saving record 2 writes just past the end and extends the file by one
  // record.
  save_files(2);
  EXPECT_EQ(files_numrecords(), 2);
}

TEST_F(DataLibrary, MessageHeaderFileIsNamedWithFourDigits) {
  StandardInstallation(false);
  InitializeOrvLib();
  // No header file exists for conference 123, so opening it creates one, and saving record 1
  // leaves a file of exactly one record.
  open_mptr(123);
  SetText(MPTRDATA.subject, "Hello");
  MPTRDATA.number = 77;
  save_mptr(1);
  EXPECT_EQ(mptr_numrecords(), 1);
  EXPECT_EQ(Installation::Read(install_.work("M0123.PTR")), BytesOf(MPTRDATA));
}

TEST_F(DataLibrary, SupplementalRecordsRoundTripAtTheirOffsets) {
  StandardInstallation(false);
  InitializeOrvLib();
  read_sup(2);
  // Conference numbers start at 1 but the vector at 0, so MESSLMR[1] belongs to conference 2.
  MESSLMR[1].lmsgread = 99;
  MESSLMR[0].waiting = 3;
  FILEUSER[0] = 0xBEEF;
  save_sup(2);

  const std::string sup = Installation::Read(install_.work("USERS.SUP"));
  ASSERT_EQ(sup.size(), 3u * 22u);
  // Record 2 starts at byte 22: conference 1 takes bytes 22 to 31, conference 2 takes 32 to 41,
  // and the file area word takes 42 and 43, low byte first. The last two checks show that the
  // neighbouring records stay zero.
  EXPECT_EQ(sup.substr(22, 10), BytesOf(MESSLMR[0]));
  EXPECT_EQ(sup.substr(32, 10), BytesOf(MESSLMR[1]));
  EXPECT_EQ(sup.substr(42, 2), "\xEF\xBE");
  EXPECT_EQ(sup.substr(0, 22), std::string(22, '\0'));
  EXPECT_EQ(sup.substr(44, 22), std::string(22, '\0'));
}

// 6553 conferences give 65530-byte supplemental records: record 40000 lies
// beyond 2 GiB, which 32-bit offsets cannot reach. The files are sparse.
TEST_F(DataLibrary, SupplementalOffsetsAreWide) {
  install_.WriteSysdat1(false);
  Installation::Write(install_.work("MCONF.DAT"), "");
  // Growing the empty file fills it with zeroes, which is enough because only the number of
  // records matters here. With no file areas, the length is 6553 * 10 = 65530.
  fs::resize_file(install_.work("MCONF.DAT"), 6553 * kMessConfSize);
  InitializeOrvLib();
  ASSERT_EQ(SupplementalLength, 65530);
  // The stream from start-up is given up before the file is resized behind it; open_sup then opens
  // the enlarged file. 40000 records make 2,621,200,000 bytes, above the 2,147,483,647 a signed
  // 32-bit offset can hold.
  CloseStream(usfile);
  fs::resize_file(install_.work("USERS.SUP"), 40000LL * 65530);
  open_sup();

  read_sup(40000);
  MESSLMR[6552].waiting = 42;
  save_sup(40000);

  std::ifstream in(install_.work("USERS.SUP"), std::ios::binary);
  // Skips 39999 records, then 6552 conference entries, then 8 bytes to the waiting field. That is
  // byte 2,621,199,998, the last two bytes of the file. The LL suffix keeps the product from
  // overflowing int.
  in.seekg(39999LL * 65530 + 6552 * 10 + 8);
  char waiting[2] = {};
  in.read(waiting, 2);
  EXPECT_EQ(waiting[0], 42);
  EXPECT_EQ(waiting[1], 0);
}

// ---- message index searches -------------------------------------------------------

TEST_F(DataLibrary, IndexSearchFindsExactNumbers) {
  StandardInstallation(false);
  install_.WriteMessageIndex(1, {1, 2, 5, 9});
  InitializeOrvLib();
  open_midx(1);
  // The result is the 1-based record position, not the message number: 5 is the third entry, so it
  // gives 3. The misses cover a gap, both ends and a negative number.
  const struct {
    std::int32_t number;
    int record;
  } cases[] = {{1, 1}, {2, 2}, {5, 3}, {9, 4}, {4, -1}, {0, -1}, {10, -1}, {-5, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(midx_search(c.number), c.record) << c.number;
    // A hit also leaves the found record in MIDXDATA; its contents after a miss are not checked.
    if (c.record != -1) {
      EXPECT_EQ(Value(MIDXDATA.number), c.number);
    }
  }
}

TEST_F(DataLibrary, IndexGetNextFindsFirstNumberAtLeast) {
  StandardInstallation(false);
  install_.WriteMessageIndex(1, {1, 2, 5, 9});
  InitializeOrvLib();
  open_midx(1);
  // A gap moves up to the next entry: 3 leads to number 5 in record 3, and 6 to number 9 in record
  // 4. Only a number above the last entry fails. The cases jump back and forth, so no search may
  // depend on where the previous one stopped.
  const struct {
    std::int32_t number;
    int record;
  } cases[] = {{3, 3}, {5, 3}, {6, 4}, {0, 1}, {10, -1}, {1, 1}, {9, 4}, {2, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(midx_getnext(c.number), c.record) << c.number;
  }
}

TEST_F(DataLibrary, SearchesOfAnEmptyIndexFail) {
  StandardInstallation(false);
  InitializeOrvLib();
  // Conference 2 has no index file yet; opening it creates an empty one, and both searches must
  // cope with zero records.
  open_midx(2);
  EXPECT_EQ(midx_numrecords(), 0);
  EXPECT_EQ(midx_search(1), -1);
  EXPECT_EQ(midx_getnext(1), -1);
}

// ---- user lookups ---------------------------------------------------------------------

TEST_F(DataLibrary, UserLookupSearchesAliasesOnlyWhenEnabled) {
  for (const bool aliases : {false, true}) {
    SCOPED_TRACE(aliases ? "aliases on" : "aliases off");
    StandardInstallation(aliases);
    InitializeOrvLib();
    EXPECT_EQ(userindex_search(NameKey("Alice Smith")), 1);
    // The lower-case spelling finds "Carol King", so the key does not depend on case.
    EXPECT_EQ(userindex_search(NameKey("carol king")), 3);
    EXPECT_EQ(userindex_search(NameKey("Bobby")), aliases ? 2 : -1);
    EXPECT_EQ(userindex_search(NameKey("Nobody")), -1);
    // The next round rewrites the files and starts the library again, so this round's streams must
    // be closed first.
    CloseLibrary();
  }
}

TEST_F(DataLibrary, UserLookupReturnsTheFirstEqualKeyItProbes) {
  install_.WriteSysdat1(false);
  install_.WriteUsers({{"A", "A"}, {"B", "B"}, {"C", "C"}}, 0);
  // Three entries share key 5. Halving the range 1 to 3 probes the middle first and stops there,
  // giving user 2; a scan from the front would give 1.
  Installation::Write(install_.work("USERS.IDX"),
                      BytesOf(userindex{5, 1}) + BytesOf(userindex{5, 2}) +
                          BytesOf(userindex{5, 3}));
  InitializeOrvLib();
  EXPECT_EQ(userindex_search(5), 2);
}

TEST_F(DataLibrary, IndexLongerThanUsersIsReadUpToTheUserCount) {
  StandardInstallation(false);
  // The extra entry has the highest possible key, so the index stays sorted and the lookup fails
  // only because the entry was not loaded: USERS.DAT holds three records, so three entries are
  // read.
  Installation::Write(install_.work("USERS.IDX"),
                      Installation::Read(install_.work("USERS.IDX")) +
                          BytesOf(userindex{0xFFFFFFFF, 9}));
  InitializeOrvLib();
  EXPECT_EQ(USERINDEX.size(), 3u);
  EXPECT_EQ(userindex_search(0xFFFFFFFF), -1);
}

// ---- counting a new message ---------------------------------------------------------------

struct UpdateCase {
  const char* what;
  const char* from;
  const char* to;
  int conference;
  std::vector<std::int32_t> posted;   // per user afterwards
  std::vector<std::int16_t> waiting;  // per user, in conference 2, afterwards
};

TEST_F(DataLibrary, UpdateFromToCountsSenderAndRecipient) {
  // Sender and recipient are counted independently: an unknown name on one side does not stop the
  // other. Conference 3 does not exist here, so the sender's total rises but no waiting count
  // changes.
  const UpdateCase cases[] = {
      {"both known", "Alice Smith", "Bob Jones", 2, {1, 0, 0}, {0, 1, 0}},
      {"unknown sender", "Nobody", "Carol King", 2, {0, 0, 0}, {0, 0, 1}},
      {"unknown recipient", "Bob Jones", "Nobody", 2, {0, 1, 0}, {0, 0, 0}},
      {"to oneself", "Carol King", "Carol King", 2, {0, 0, 1}, {0, 0, 1}},
      {"other conference", "Alice Smith", "Bob Jones", 1, {1, 0, 0}, {0, 0, 0}},
      {"conference out of range", "Alice Smith", "Bob Jones", 3, {1, 0, 0}, {0, 0, 0}},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.what);
    StandardInstallation(false);
    InitializeOrvLib();
    read_sup(1);
    FILEUSER[0] = 0x1234;  // carried unchanged by the update
    save_sup(1);

    update_from_to(NameKey(c.from), NameKey(c.to), c.conference);

    for (int user = 1; user <= 3; ++user) {
      // Loads each record from disk again, so the checks see what was saved rather than what the
      // update left in the buffers.
      read_user(user);
      EXPECT_EQ(Value(USERDATA.posted), c.posted[user - 1]) << "user " << user;
      EXPECT_EQ(Value(USERDATA.bbs1[14]), 0x5A);
      read_sup(user);
      EXPECT_EQ(Value(MESSLMR[1].waiting), c.waiting[user - 1]) << "user " << user;
      // In the case for conference 1, Bob's waiting message is counted in this very entry, so zero
      // is expected only for the other cases.
      if (c.conference != 1) {
        EXPECT_EQ(Value(MESSLMR[0].waiting), 0);
      }
      if (user == 1) {
        EXPECT_EQ(FILEUSER[0], 0x1234);
      }
    }
    CloseLibrary();
  }
}

// Two processes post from Alice to Bob at the same time: every message is
// counted, because each record stays locked from its read to its save.
TEST_F(DataLibrary, ConcurrentUpdatesLoseNoIncrement) {
  StandardInstallation(false);
  constexpr int kMessagesEach = 300;
  // Each child starts the library itself, after the fork, so it has its own open files. Streams
  // inherited from the parent would share one file position. Ending with _exit keeps a child from
  // reaching the assertions or forking again.
  const auto post_messages = [] {
    InitializeOrvLib();
    for (int i = 0; i < kMessagesEach; ++i) {
      update_from_to(NameKey("Alice Smith"), NameKey("Bob Jones"), 2);
    }
    ::_exit(0);
  };
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    if (child == 0) post_messages();
    ASSERT_GT(child, 0);
  }
  for (const pid_t child : children) {
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  }

  // The parent starts the library only after both children have ended, so it reads their final
  // counts: 2 * 300 = 600 for Alice's posts and for Bob's waiting messages.
  InitializeOrvLib();
  read_user(1);
  EXPECT_EQ(Value(USERDATA.posted), 2 * kMessagesEach);
  read_sup(2);
  EXPECT_EQ(Value(MESSLMR[1].waiting), 2 * kMessagesEach);
}

// ---- fatal messages ---------------------------------------------------------------------

struct FatalCase {
  const char* what;
  std::function<void(const Installation&)> prepare;  // after the standard installation
  std::function<void()> action;                      // after InitializeOrvLib unless null
  // True when the action is the start-up itself; otherwise the library is started first and the
  // action runs on a working installation.
  bool action_replaces_start_up;
  // Compared byte for byte with stderr, so line breaks and spelling count as well.
  std::string message;
};

// Fills the prepare slot where nothing needs changing, because calling an empty std::function
// would throw.
void NoChange(const Installation&) {}

// A node holds MCONF.DAT deny-write through all the attempts to open it for
// update and lets it go while the library would try to create it: the file
// keeps its records (the library ends with its "Unable to open" message, or
// opens the file if the node let go earlier).
TEST_F(DataLibrary, AFileHeldByANodeIsNeverEmptiedByTheCreate) {
  Installation install;
  orvtel_dir = install.main().string();
  install.WriteSysdat1(false);
  install.WriteConferences(2);
  const std::string before = Installation::Read(install.work("MCONF.DAT"));
  const ChildOutcome outcome = RunInChild([&install] {
    // Set in the child only, so the parent keeps its short delay. The hold of 1800 ms outlasts the
    // 1.2 s of waiting between attempts.
    setenv("ORVBBS_RETRY_MS", "20", 1);  // 60 attempts: at least 1.2 s
    const dos::OpenResult node =
        dos::OpenShared(install.work("MCONF.DAT").string(), "rb", dos::kDenyWrite);
    if (node.stream == nullptr) ::_exit(98);
    // The thread is detached because open_mconf may end the process while it sleeps. It captures
    // the stream by value, so it needs nothing from this scope, and closing the stream releases
    // the hold.
    std::thread([stream = node.stream] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1800));
      std::fclose(stream);
    }).detach();
    open_mconf();
  });
  // Both a fatal exit and a successful open are acceptable; 98 would mean that the hold was never
  // obtained and the test proved nothing.
  EXPECT_NE(outcome.status, 98);
  const std::string after = Installation::Read(install.work("MCONF.DAT"));
  EXPECT_EQ(after.size(), before.size());
  // Compared as a plain condition so that a failure does not print the binary contents.
  EXPECT_TRUE(after == before);
}

TEST_F(DataLibrary, FatalErrorsPrintTheirMessageAndExitWithStatusOne) {
  // A directory of the same name cannot be opened for writing or created as a file, so it forces
  // the open error whatever the user's permissions. The existing file goes first, since
  // create_directory cannot replace it; removing a name that does not exist is no error.
  const auto make_directory = [](const char* name) {
    return [name](const Installation& install) {
      fs::remove(install.work(name));
      fs::create_directory(install.work(name));
    };
  };
  const FatalCase cases[] = {
      {"SYSDAT1.DAT short",
       [](const Installation& i) { Installation::Write(i.main() / "SYSDAT1.DAT", "abc"); },
       InitializeOrvLib, true, "\nDisk read error: SYSDAT1.DAT\n\n"},
      {"SYSDAT1.DAT gone before writing", NoChange,
       [] {
         // Removed inside the action, because start-up needs the file and has to succeed first.
         fs::remove(fs::path(orvtel_dir) / "SYSDAT1.DAT");
         write_orvtel_sysobj();
       },
       false, "\nUnable to open: SYSDAT1.DAT\n\n"},
      {"MWORK missing", [](const Installation& i) { fs::remove_all(i.main() / "MWORK"); },
       InitializeOrvLib, true, "\nUnable to open: MCONF.DAT\n\n"},
      {"FAREA.DAT unusable", make_directory("FAREA.DAT"), InitializeOrvLib, true,
       "\nUnable to open: FAREA.DAT\n\n"},
      {"USERS.DAT unusable", make_directory("USERS.DAT"), InitializeOrvLib, true,
       "\nUnable to open: USERS.DAT\n\n"},
      {"USERS.SUP unusable", make_directory("USERS.SUP"), InitializeOrvLib, true,
       "\nUnable to open: USERS.SUP\n\n"},
      {"USERS.IDX unusable", make_directory("USERS.IDX"), InitializeOrvLib, true,
       "\nUnable to open: USERS.IDX\n\n"},
      {"USERS.IDX short",
       [](const Installation& i) {
         // One entry for three users is too few and is fatal, whereas surplus entries are ignored.
         Installation::Write(i.work("USERS.IDX"), BytesOf(userindex{1, 1}));
       },
       InitializeOrvLib, true, "\nDisk read error: USERS.IDX\n\n"},
      {"USERS.IDX missing with users", [](const Installation& i) { fs::remove(i.work("USERS.IDX")); },
       InitializeOrvLib, true, "\nDisk read error: USERS.IDX\n\n"},
      {"ALIAS.IDX missing with users",
       [](const Installation& i) {
         // Aliases must be switched on, or the library would not use this index. The missing file
         // is created empty, so the error arises when reading the three entries, not when opening.
         i.WriteSysdat1(true);
         fs::remove(i.work("ALIAS.IDX"));
       },
       InitializeOrvLib, true, "\nDisk read error: ALIAS.IDX\n\n"},
      {"ALIAS.IDX unusable",
       [](const Installation& i) {
         i.WriteSysdat1(true);
         fs::remove(i.work("ALIAS.IDX"));
         fs::create_directory(i.work("ALIAS.IDX"));
       },
       InitializeOrvLib, true, "\nUnable to open: ALIAS.IDX\n\n"},
      {"MCONF.DAT past the end", NoChange, [] { open_mconf(); read_mconf(3); }, false,
       "\nDisk read error: MCONF.DAT\n\n"},
      {"MCONF.DAT record 0 read", NoChange, [] { open_mconf(); read_mconf(0); }, false,
       "\nDisk read error: MCONF.DAT\n\n"},
      {"MCONF.DAT record 0 written", NoChange, [] { open_mconf(); write_mconf(0); }, false,
       "\nDisk write error: MCONF.DAT\n\n"},
      {"PTR file unusable", make_directory("M0001.PTR"), [] { open_mptr(1); }, false,
       "\nUnable to open: Conference PTR file\n\n"},
      {"PTR file past the end", NoChange, [] { open_mptr(1); read_mptr(1); }, false,
       "\nDisk read error: Conferece PTR file\n\n"},
      {"PTR file record 0 read", NoChange, [] { open_mptr(1); read_mptr(0); }, false,
       "\nDisk read error: Conference PTR file\n\n"},
      {"PTR file record 0 written", NoChange, [] { open_mptr(1); save_mptr(0); }, false,
       "Disk write error: Conference PTR file\n\n"},
      {"IDX file unusable", make_directory("M0001.IDX"), [] { open_midx(1); }, false,
       "\nUnable to open: Conference IDX file\n\n"},
      {"IDX file past the end", NoChange, [] { open_midx(1); read_midx(1); }, false,
       "\nDisk read error: Conference IDX file\n\n"},
      {"IDX file record 0 written", NoChange, [] { open_midx(1); write_midx(0); }, false,
       "\nDisk write error: Conference IDX file\n\n"},
      {"FAREA.DAT past the end", NoChange, [] { open_files(); read_files(2); }, false,
       "\nDisk read error: FAREA.DAT\n\n"},
      {"FAREA.DAT record 0 written", NoChange, [] { open_files(); save_files(0); }, false,
       "\nDisk write error: FAREA.DAT\n\n"},
      {"USERS.DAT past the end", NoChange, [] { read_user(4); }, false,
       "\nDisk read error: USERS.DAT\n\n"},
      {"USERS.DAT record 0 written", NoChange, [] { save_user(0); }, false,
       "\nDisk write error: USERS.DAT\n\n"},
      {"USERS.SUP past the end", NoChange, [] { read_sup(4); }, false,
       "\nDisk read error: USERS.SUP\n\n"},
      {"USERS.SUP record 0 written", NoChange, [] { save_sup(0); }, false,
       "\nDisk write error: USERS.SUP\n\n"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages its files, so it gets its own installation, and orvtel_dir must follow it.
    Installation install;
    orvtel_dir = install.main().string();
    install.WriteSysdat1(false);
    install.WriteConferences(2);
    install.WriteFileAreas(1);
    install.WriteUsers(users_, 2 * kMessLmrSize + 2);
    c.prepare(install);

    const ChildOutcome outcome = RunInChild([&c] {
      setenv("ORVBBS_RETRY_MS", "0", 1);  // unusable files are retried; no need to wait
      if (!c.action_replaces_start_up) InitializeOrvLib();
      c.action();
    });
    // Status 1 shows that the library stopped by itself; 99 would mean that the action returned
    // without a fatal error.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.stderr_text, c.message);
  }
}

}  // namespace
