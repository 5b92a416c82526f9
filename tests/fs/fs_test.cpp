// The shared-file layer against a second process: retried opens, locked
// transfers and coherent streams.
#include "dos/shared_stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dos/file_wait.h"
#include "dos/interruption.h"
#include "peer_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using dos::Error;

// Pause in milliseconds between two attempts that SetUp puts in force. N attempts have N - 1
// pauses between them, so the lower time bounds below are (kRetryAttempts - 1) * kShortRetryMs:
// with 60 attempts, 59 * 2 = 118 ms.
constexpr int kShortRetryMs = 2;

class FsTest : public ::testing::Test {
 protected:
  // Gives each test a fresh file of 100 bytes, read below as ten records of 10 bytes. The unnamed
  // stream is destroyed at the end of its statement, so the bytes are on file before a test opens
  // it.
  void SetUp() override {
    SetRetryMs(kShortRetryMs);
    std::ofstream(path_, std::ios::binary) << std::string(100, 'a');
  }
  // The environment outlives a test, so the variable is removed here; otherwise a long delay set
  // by one test would carry over to whatever runs next in the process.
  void TearDown() override { ::unsetenv("ORVBBS_RETRY_MS"); }

  // The last argument makes setenv replace an existing value, which lets a test change the delay
  // that SetUp has already set.
  static void SetRetryMs(int delay_ms) { ::setenv("ORVBBS_RETRY_MS", std::to_string(delay_ms).c_str(), 1); }

  // Reads through a stream of its own, so it shows what has reached the file and not what still
  // sits in the buffer of the stream under test.
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Has to stay declared before path_: members are initialised in declaration order, and path_ is
  // built from this directory.
  orvtest::ScratchDir dir_;
  const std::string path_ = dir_ / "USERS.DAT";
};

// Sharing modes and record locks are real: another process is kept out of a
// file opened deny-write and of a record held here.
TEST_F(FsTest, AnotherProcessSeesOurModeAndLocks) {
  orvtest::Peer node(path_);

  std::FILE* packer = dos::fsopen(path_.c_str(), "r+b", dos::kDenyWrite);
  ASSERT_NE(packer, nullptr);
  // The node itself denies nothing; it is refused because it asks to write while the stream above
  // is open deny-write. Closing that stream ends the refusal, which the next pair of opens depends
  // on.
  EXPECT_EQ(node.Open("r+b", dos::kDenyNone), Error::kAccessDenied);
  std::fclose(packer);

  std::FILE* stream = dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  ASSERT_TRUE(dos::fslock(stream, 30, 10));
  // The lock covers bytes 30 to 39: byte 35 lies inside it, while the range starting at 40 begins
  // just behind it and must be free.
  EXPECT_FALSE(node.CanLock(35, 1));
  EXPECT_TRUE(node.CanLock(40, 10));
  dos::fsunlock(stream, 30, 10);
  EXPECT_TRUE(node.CanLock(30, 10));
  std::fclose(stream);
}

// Deny-write is about writers only. An open for update is retried until the attempts run out and
// fails with EACCES, while an open for reading gets in beside the same holder.
TEST_F(FsTest, DenyWriteHolderMakesAWriterRetryAndFailButAdmitsAReader) {
  orvtest::Peer packer(path_);
  ASSERT_EQ(packer.Open("r+b", dos::kDenyWrite), Error::kNone);

  const Clock::time_point start = Clock::now();
  errno = 0;
  EXPECT_EQ(dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone), nullptr);
  EXPECT_EQ(errno, EACCES);
  // A lower bound proves that the pauses between the attempts were really taken; a refusal after
  // the first attempt would return much sooner.
  EXPECT_GE(orvtest::ElapsedMs(start), (dos::kRetryAttempts - 1) * kShortRetryMs);

  std::FILE* reader = dos::fsopen(path_.c_str(), "rb", dos::kDenyNone);
  ASSERT_NE(reader, nullptr);
  char record[10] = {};
  EXPECT_EQ(dos::fsread(record, sizeof record, 1, reader), 1u);
  std::fclose(reader);
}

// With a pause of 20 ms the attempts fall at about 0, 20 and 40 ms, while the packer still has the
// file, and at about 60 ms, after it closed at 50 ms.
TEST_F(FsTest, AnOpenRefusedForAWhileSucceedsOnRetry) {
  SetRetryMs(20);
  orvtest::Peer packer(path_);
  ASSERT_EQ(packer.Open("r+b", dos::kDenyWrite), Error::kNone);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    packer.Close();
  });
  std::FILE* stream = dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone);
  // The join comes before the assertion because a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  closer.join();
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
}

// A wait for a file a node holds is announced after a second and its end
// reported; a refusal that is not another process's (a directory where the
// file should be) is not called a wait.
std::vector<dos::FileWait> reported_waits;

TEST_F(FsTest, WaitsForAHeldFileAreAnnouncedAndTheirEndReported) {
  // The vector is at namespace scope, so this lambda can fill it without a capture. The display is
  // taken off again at the end of the test.
  dos::SetFileWaitDisplay([](const dos::FileWait& wait) { reported_waits.push_back(wait); });
  using Stage = dos::FileWaitStage;
  SetRetryMs(25);  // 60 attempts: about 1.5 s

  reported_waits.clear();
  {
    orvtest::Peer packer(path_);
    ASSERT_EQ(packer.Open("r+b", dos::kDenyWrite), Error::kNone);
    EXPECT_EQ(dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone), nullptr);
  }
  ASSERT_EQ(reported_waits.size(), 2u);
  EXPECT_EQ(reported_waits[0].stage, Stage::kWaiting);
  EXPECT_EQ(dos::FileWaitLine(reported_waits[0]),
            "Waiting for USERS.DAT (in use by another program)...");
  EXPECT_EQ(reported_waits[1].stage, Stage::kGaveUp);
  EXPECT_GE(reported_waits[1].waited_ms, 1000);
  const std::string gave_up = dos::FileWaitLine(reported_waits[1]);
  // rfind with position 0 can match only at the start, so this tests for a prefix. The number of
  // seconds varies from run to run, so the text before it and the text after it are checked
  // separately.
  EXPECT_EQ(gave_up.rfind("Gave up waiting for USERS.DAT after ", 0), 0u) << gave_up;
  EXPECT_NE(gave_up.find(" s: in use by another program (refused: open for reading and writing, "
                         "deny none)."),
            std::string::npos)
      << gave_up;

  reported_waits.clear();
  // The lock below goes after 1200 ms: late enough to pass the one-second mark at which a wait is
  // announced, and well before 60 attempts of 50 ms are used up.
  SetRetryMs(50);  // about 3 s
  {
    orvtest::Peer node(path_);
    ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
    ASSERT_EQ(node.Lock(30, 10), Error::kNone);
    std::FILE* stream = dos::fsopen(path_.c_str(), "rb", dos::kDenyNone);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fseek(stream, 30, SEEK_SET), 0);
    // Only starts the countdown in the node, so that the read below is already waiting when the
    // range is unlocked. The node's reply is collected afterwards with Answer().
    node.UnlockLater(30, 10, 1200);
    char record[10] = {};
    EXPECT_EQ(dos::fsread(record, sizeof record, 1, stream), 1u);
    EXPECT_EQ(node.Answer(), Error::kNone);
    std::fclose(stream);
  }
  ASSERT_EQ(reported_waits.size(), 2u);
  EXPECT_EQ(reported_waits[0].stage, Stage::kWaiting);
  EXPECT_EQ(reported_waits[0].file, "USERS.DAT");
  EXPECT_EQ(reported_waits[1].stage, Stage::kGranted);

  reported_waits.clear();
  SetRetryMs(1);
  // A directory under the file's name makes the open fail for a reason that no other process can
  // remove, so the display must stay silent.
  std::filesystem::create_directory(dir_ / "MCONF.DAT");
  EXPECT_EQ(dos::fsopen((dir_ / "MCONF.DAT").c_str(), "rb", dos::kDenyNone), nullptr);
  EXPECT_TRUE(reported_waits.empty());
  dos::SetFileWaitDisplay(nullptr);
}

// Ctrl-C, SIGTERM or SIGHUP (caught to be acted on) ends a wait for a held
// file at once: the open or lock fails with EINTR and the wait is reported
// as cut short, not as given up after its attempts. Each case runs in a
// child, whose signal handling it changes; the signal comes once the wait
// has been announced.
TEST_F(FsTest, AnInterruptionEndsAWaitAtOnce) {
  using Stage = dos::FileWaitStage;
  SetRetryMs(25);  // 60 attempts: about 1.5 s
  // Three signals, each tried against a refused open and against a refused lock, make six
  // children.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool lock : {false, true}) {
      SCOPED_TRACE(std::to_string(signal_number) + (lock ? " lock" : " open"));
      orvtest::Peer node(path_);
      // In the open case the deny-write mode is what the child waits for. In the lock case the
      // child's open has to succeed, so the node denies nothing and locks the record instead.
      ASSERT_EQ(node.Open("r+b", lock ? dos::kDenyNone : dos::kDenyWrite), Error::kNone);
      if (lock) {
        ASSERT_EQ(node.Lock(30, 10), Error::kNone);
      }
      // Static so that the display lambda can use it without a capture; it is set before the fork,
      // so the child starts with the right signal number.
      static int raised;
      raised = signal_number;
      const pid_t child = ::fork();
      if (child == 0) {
        dos::CatchInterruptions();
        reported_waits.clear();
        dos::SetFileWaitDisplay([](const dos::FileWait& wait) {
          reported_waits.push_back(wait);
          // raise returns only after the handler has run in this thread, so the signal is already
          // noted when the display returns to the waiting code.
          if (wait.stage == Stage::kWaiting) ::raise(raised);
        });
        bool failed = false;
        if (lock) {
          std::FILE* stream = dos::fsopen(path_.c_str(), "rb", dos::kDenyNone);
          char record[10];
          failed = stream != nullptr && std::fseek(stream, 30, SEEK_SET) == 0 &&
                   dos::fsread(record, sizeof record, 1, stream) == 0;
        } else {
          failed = dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone) == nullptr;
        }
        // errno is looked at directly after the failure, before the string and vector calls that
        // might change it. Exactly two reports are expected: the announcement and the interrupted
        // end.
        const bool as_interrupted = failed && errno == EINTR && reported_waits.size() == 2 &&
                                    reported_waits[1].stage == Stage::kInterrupted &&
                                    dos::FileWaitLine(reported_waits[1]).rfind(
                                        "Stopped waiting for USERS.DAT after ", 0) == 0;
        ::_exit(as_interrupted && dos::InterruptionSignal() == signal_number ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // The child can't report through the test framework of its parent, so its verdict travels in
      // the exit status. A child killed by the signal fails here as well, since WIFEXITED is then
      // false.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }
}

TEST_F(FsTest, MissingFileReturnsAtOnce) {
  // A single pause would last 10 s, so staying below the 5 s checked at the end shows that neither
  // open was retried.
  SetRetryMs(10000);
  const Clock::time_point start = Clock::now();
  errno = 0;
  EXPECT_EQ(dos::fsopen((dir_ / "NONE.DAT").c_str(), "rb", dos::kDenyNone), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // Mode "wb" would create a missing file, so what is missing here has to be the directory. The
  // path uses a DOS backslash below the host directory.
  EXPECT_EQ(dos::fsopen((dir_ / "NODIR\\NEW.DAT").c_str(), "wb", dos::kDenyNone), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_LT(orvtest::ElapsedMs(start), 5000);
}

// Returns 0 when fsopen of a file without write permission for update gives
// up with EACCES after all its attempts.
int OpenReadOnlyFileForUpdate(const std::string& path) {
  // Each way of going wrong has its own number, because the caller may see the result only as a
  // child's exit status: 1 for an open that succeeded, 2 for another errno, 3 for giving up too
  // soon.
  const Clock::time_point start = Clock::now();
  errno = 0;
  if (dos::fsopen(path.c_str(), "r+b", dos::kDenyNone) != nullptr) return 1;
  if (errno != EACCES) return 2;
  if (orvtest::ElapsedMs(start) < (dos::kRetryAttempts - 1) * kShortRetryMs) return 3;
  return 0;
}

TEST_F(FsTest, ReadOnlyFileOpenedForUpdateIsRetriedAsAccessDenied) {
  // The read right for others is needed when the open is tried under another user, who is neither
  // the owner nor in the owner's group.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
  if (::geteuid() != 0) {
    EXPECT_EQ(OpenReadOnlyFileForUpdate(path_), 0);
    return;
  }
  // Root may write any file: try it as an ordinary user.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  // Giving up root can't be undone in a process, so a child does it and the test process keeps its
  // rights for the clean-up.
  const pid_t pid = ::fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    // The group has to be changed first: after setuid the process no longer has the right to
    // change it. Status 9 stays apart from the results 1 to 3 of the helper and leads to a skip,
    // not to a failure.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(9);
    ::_exit(OpenReadOnlyFileForUpdate(path_));
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 9) GTEST_SKIP() << "cannot switch to an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FsTest, DenyNoneOpenersSeeEachOthersRecords) {
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  std::FILE* stream = dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone);
  ASSERT_NE(stream, nullptr);

  // Our first read buffers the whole small file; the node then rewrites
  // record 2 under its lock, and our next read must see the new bytes.
  char record[10] = {};
  ASSERT_EQ(dos::fsread(record, sizeof record, 1, stream), 1u);
  ASSERT_EQ(node.Write(10, 10, 'n'), Error::kNone);
  // The position is now 10, so this reads the record the node has just rewritten. Bytes served
  // from the old buffer would still be 'a'.
  ASSERT_EQ(dos::fsread(record, sizeof record, 1, stream), 1u);
  EXPECT_EQ(std::string(record, 10), std::string(10, 'n'));

  // Our write reaches the file before fswrite returns, and no lock stays.
  const char ours[10] = {'o', 'o', 'o', 'o', 'o', 'o', 'o', 'o', 'o', 'o'};
  // Two reads of 10 bytes have moved the position to 20, and no seek comes in between, so the
  // record must land at bytes 20 to 29.
  ASSERT_EQ(dos::fswrite(ours, sizeof ours, 1, stream), 1u);
  EXPECT_EQ(Contents().substr(20, 10), std::string(10, 'o'));
  EXPECT_TRUE(node.CanLock(0, 100));
  std::fclose(stream);
}

TEST_F(FsTest, RangeHeldForThreeBackOffPeriodsIsObtainedByRetrying) {
  constexpr int kRetryMs = 40;
  SetRetryMs(kRetryMs);
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  // The node changes the record before it locks it, so finding 'h' later proves that the read took
  // place after the wait and not from older bytes.
  ASSERT_EQ(node.Write(30, 10, 'h'), Error::kNone);
  ASSERT_EQ(node.Lock(30, 10), Error::kNone);

  std::FILE* stream = dos::fsopen(path_.c_str(), "rb", dos::kDenyNone);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fseek(stream, 30, SEEK_SET), 0);
  char record[10] = {};
  const Clock::time_point start = Clock::now();
  // 40 * 5 / 2 is 100 ms. The attempts at about 0, 40 and 80 ms are refused, the one at about 120
  // ms gets the range.
  node.UnlockLater(30, 10, kRetryMs * 5 / 2);  // between the 3rd and the 4th attempt
  EXPECT_EQ(dos::fsread(record, sizeof record, 1, stream), 1u);
  const double elapsed_ms = orvtest::ElapsedMs(start);
  EXPECT_EQ(node.Answer(), Error::kNone);
  EXPECT_GE(elapsed_ms, kRetryMs * 5 / 2);
  EXPECT_EQ(std::string(record, 10), std::string(10, 'h'));
  EXPECT_EQ(std::ftell(stream), 40);
  std::fclose(stream);
}

TEST_F(FsTest, RangeThatStaysHeldGivesTheFailureValueWithThePositionUnchanged) {
  SetRetryMs(1);
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  ASSERT_EQ(node.Lock(20, 10), Error::kNone);

  std::FILE* stream = dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone);
  ASSERT_NE(stream, nullptr);
  // The transfer would cover bytes 25 to 34 and the node holds 20 to 29, so an overlap of five
  // bytes must be enough to refuse all of it.
  ASSERT_EQ(std::fseek(stream, 25, SEEK_SET), 0);
  char record[10];
  // The filler shows whether a refused read has put anything into the caller's buffer.
  std::memset(record, '#', sizeof record);

  const Clock::time_point start = Clock::now();
  errno = 0;
  EXPECT_EQ(dos::fsread(record, sizeof record, 1, stream), 0u);
  EXPECT_EQ(errno, EACCES);
  EXPECT_GE(orvtest::ElapsedMs(start), dos::kRetryAttempts - 1);
  EXPECT_EQ(std::string(record, 10), std::string(10, '#'));
  EXPECT_EQ(std::ftell(stream), 25);

  // A refused write must leave no trace: the position stays, the stream's error flag stays clear,
  // and the file still holds its 100 original bytes.
  EXPECT_EQ(dos::fswrite("0123456789", 10, 1, stream), 0u);
  EXPECT_EQ(std::ftell(stream), 25);
  EXPECT_FALSE(std::ferror(stream));
  EXPECT_EQ(Contents(), std::string(100, 'a'));
  std::fclose(stream);
}

TEST_F(FsTest, ZeroLengthTransferTakesNoLock) {
  SetRetryMs(10000);
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  // The whole file is locked and a pause would take 10 s, so a transfer of nothing that still
  // tried to lock would break the time limit below.
  ASSERT_EQ(node.Lock(0, 100), Error::kNone);

  std::FILE* stream = dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fseek(stream, 10, SEEK_SET), 0);
  char record[10] = {};
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(dos::fsread(record, sizeof record, 0, stream), 0u);
  // An element size of zero is the other way to ask for no bytes; both forms must return 0 and
  // leave the position at 10.
  EXPECT_EQ(dos::fsread(record, 0, 5, stream), 0u);
  EXPECT_EQ(dos::fswrite(record, sizeof record, 0, stream), 0u);
  EXPECT_LT(orvtest::ElapsedMs(start), 5000);
  EXPECT_EQ(std::ftell(stream), 10);
  std::fclose(stream);
}

TEST_F(FsTest, HeldRecordStaysLockedAcrossReadAndWrite) {
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  std::FILE* stream = dos::fsopen(path_.c_str(), "r+b", dos::kDenyNone);
  ASSERT_NE(stream, nullptr);
  char record[10] = {};
  {
    // Holds bytes 10 to 19 until the end of this block. The read and the write inside it take
    // locks on the same bytes and must not drop this one when they finish.
    const dos::FsRangeLock held(stream, 10, 10);
    ASSERT_TRUE(held.locked());
    ASSERT_EQ(std::fseek(stream, 10, SEEK_SET), 0);
    ASSERT_EQ(dos::fsread(record, sizeof record, 1, stream), 1u);
    EXPECT_FALSE(node.CanLock(10, 10));  // the read left the held lock in place
    record[0] = 'M';
    // The read has moved the position to 20, so the write needs a seek back to hit the same
    // record.
    ASSERT_EQ(std::fseek(stream, 10, SEEK_SET), 0);
    ASSERT_EQ(dos::fswrite(record, sizeof record, 1, stream), 1u);
    EXPECT_FALSE(node.CanLock(19, 1));

    // A transfer reaching past the held range releases only its own part.
    ASSERT_EQ(std::fseek(stream, 15, SEEK_SET), 0);
    // Covers bytes 15 to 24. Bytes 15 to 19 belong to the held range and stay locked; bytes 20 to
    // 24 were locked for the read alone and are free again.
    ASSERT_EQ(dos::fsread(record, sizeof record, 1, stream), 1u);
    EXPECT_FALSE(node.CanLock(15, 5));
    EXPECT_TRUE(node.CanLock(20, 5));
  }
  EXPECT_TRUE(node.CanLock(0, 100));
  EXPECT_EQ(Contents().substr(10, 2), "Ma");

  // While another process holds the record, fslock waits and then fails.
  SetRetryMs(1);
  ASSERT_EQ(node.Lock(50, 10), Error::kNone);
  // Bytes 55 to 64 overlap the node's 50 to 59 and are refused. Bytes 60 to 69 only touch that
  // range, so the next call succeeds.
  EXPECT_FALSE(dos::fslock(stream, 55, 10));
  EXPECT_TRUE(dos::fslock(stream, 60, 10));
  EXPECT_FALSE(node.CanLock(60, 1));
  dos::fsunlock(stream, 60, 10);
  EXPECT_TRUE(node.CanLock(60, 10));
  std::fclose(stream);
}

}  // namespace
