// Sharing modes and record locks, within one process and across two.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dos/dos.h"
#include "peer_process.h"

namespace {

using dos::Access;
using dos::Error;
using dos::OpenKind;

constexpr Access kR = Access::kRead;
constexpr Access kW = Access::kWrite;
constexpr Access kRW = Access::kReadWrite;

// Checks the rule function alone, without files. The test of all pairs below uses that function as
// its measure, so these written-out rows are what would catch a wrong rule there.
TEST(SharingCompatible, FollowsTheDosSharingRules) {
  // A pair is checked both ways: the next access against what the existing open denies, and the
  // existing access against what the next one denies. A deny-none read-write open followed by a
  // deny-write reader fails on the second check. Order matters with compatibility mode: a compat
  // read may follow a deny-none read, but not the other way round.
  const struct {
    OpenKind existing;
    OpenKind next;
    bool compatible;
  } cases[] = {
      // The packer's deny-write hold admits readers only.
      {{kRW, dos::kDenyWrite}, {kR, dos::kDenyNone}, true},
      {{kRW, dos::kDenyWrite}, {kRW, dos::kDenyNone}, false},
      {{kRW, dos::kDenyWrite}, {kW, dos::kDenyNone}, false},
      {{kRW, dos::kDenyWrite}, {kR, dos::kDenyWrite}, false},  // existing writer
      {{kR, dos::kDenyWrite}, {kR, dos::kDenyWrite}, true},
      // Deny-none opens coexist; a later deny-* must not deny what is in use.
      {{kRW, dos::kDenyNone}, {kRW, dos::kDenyNone}, true},
      {{kR, dos::kDenyNone}, {kR, dos::kDenyWrite}, true},
      {{kRW, dos::kDenyNone}, {kR, dos::kDenyWrite}, false},
      {{kR, dos::kDenyNone}, {kR, dos::kDenyRead}, false},
      {{kW, dos::kDenyNone}, {kW, dos::kDenyRead}, true},
      {{kR, dos::kDenyAll}, {kR, dos::kDenyNone}, false},
      {{kR, dos::kDenyRead}, {kW, dos::kDenyNone}, true},
      {{kR, dos::kDenyRead}, {kR, dos::kDenyNone}, false},
      // Compatibility mode: never with deny-*, except a read-only compat open
      // while nobody denies read or writes.
      {{kR, dos::kCompat}, {kR, dos::kDenyNone}, false},
      {{kRW, dos::kCompat}, {kRW, dos::kCompat}, true},
      {{kR, dos::kDenyNone}, {kR, dos::kCompat}, true},
      {{kR, dos::kDenyWrite}, {kR, dos::kCompat}, true},
      {{kRW, dos::kDenyNone}, {kR, dos::kCompat}, false},
      {{kR, dos::kDenyRead}, {kR, dos::kCompat}, false},
      {{kR, dos::kDenyNone}, {kRW, dos::kCompat}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::SharingCompatible(c.existing, c.next), c.compatible)
        << "existing share " << c.existing.share << " access " << static_cast<int>(c.existing.access)
        << ", next share " << c.next.share << " access " << static_cast<int>(c.next.access);
  }
}

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(path_) << std::string(64, 'a'); }
  orvtest::ScratchDir dir_;
  // Declared after dir_ because members are initialised in that order and this one is built from
  // dir_.
  const std::string path_ = dir_ / "MCONF.DAT";
};

// Gives a mode for each access that leaves the contents alone: "ab" is write-only like "wb" but
// does not truncate, and "r+b" relies on the file from SetUp.
const char* ModeFor(Access access) {
  switch (access) {
    case Access::kRead:
      return "rb";
    case Access::kWrite:
      return "ab";
    case Access::kReadWrite:
      return "r+b";
  }
  return "rb";
}

// Two opens of one file are two open files, whose locks conflict as between
// processes; so every pair of kinds can be tried here against the rules.
TEST_F(ShareTest, MarkersAgreeWithTheRulesForEveryPairOfOpens) {
  // Five sharing modes times three accesses are 15 kinds, so the loops try 15 x 15 = 225 ordered
  // pairs.
  const int shares[] = {dos::kCompat, dos::kDenyAll, dos::kDenyWrite, dos::kDenyRead, dos::kDenyNone};
  const Access accesses[] = {kR, kW, kRW};
  for (const int share_a : shares) {
    for (const Access access_a : accesses) {
      const dos::OpenResult a = dos::OpenShared(path_, ModeFor(access_a), share_a);
      // Nothing else has the file open here, so every kind must succeed. A failure means that an
      // earlier pair left something behind.
      ASSERT_EQ(a.error, Error::kNone);
      for (const int share_b : shares) {
        for (const Access access_b : accesses) {
          const OpenKind kind_a{access_a, share_a};
          const OpenKind kind_b{access_b, share_b};
          const dos::OpenResult b = dos::OpenShared(path_, ModeFor(access_b), share_b);
          EXPECT_EQ(b.error == Error::kNone, dos::SharingCompatible(kind_a, kind_b))
              << "existing " << share_a << "/" << static_cast<int>(access_a) << ", next " << share_b << "/"
              << static_cast<int>(access_b);
          // Closed before the next kind is tried, so that each b meets only a.
          if (b.stream != nullptr) {
            std::fclose(b.stream);
          } else {
            // A refusal must be a sharing refusal; another error would agree with the rules by
            // accident.
            EXPECT_EQ(b.error, Error::kAccessDenied);
          }
        }
      }
      std::fclose(a.stream);
    }
  }
}

TEST_F(ShareTest, DenyWriteHolderRefusesWritersAndAdmitsReaders) {
  // The holder is a separate process, so the refusals below cannot rest on state kept inside this
  // one.
  orvtest::Peer packer(path_);
  ASSERT_EQ(packer.Open("r+b", dos::kDenyWrite), Error::kNone);

  EXPECT_EQ(dos::OpenShared(path_, "r+b", dos::kDenyNone).error, Error::kAccessDenied);
  // A refused truncating open must leave the file alone.
  EXPECT_EQ(dos::OpenShared(path_, "wb", dos::kDenyNone).error, Error::kAccessDenied);
  // All 64 bytes from SetUp are still there, so the refusal came before any truncation.
  EXPECT_EQ(dos::FileLength(path_), 64);

  const dos::OpenResult reader = dos::OpenShared(path_, "rb", dos::kDenyNone);
  ASSERT_EQ(reader.error, Error::kNone);
  std::fclose(reader.stream);

  // Waits for the peer's answer, so the hold has ended before the next open is tried.
  ASSERT_EQ(packer.Close(), Error::kNone);
  const dos::OpenResult writer = dos::OpenShared(path_, "r+b", dos::kDenyNone);
  EXPECT_EQ(writer.error, Error::kNone);
  if (writer.stream != nullptr) std::fclose(writer.stream);
}

TEST_F(ShareTest, DenyNoneOpenersCoexistAndLockRecordsApart) {
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  const dos::OpenResult ours = dos::OpenShared(path_, "r+b", dos::kDenyNone);
  ASSERT_EQ(ours.error, Error::kNone);
  const int fd = fileno(ours.stream);

  // The node holds bytes 0 to 15. Our request for 8 to 23 overlaps it and fails, while 16 to 31
  // starts just behind it and succeeds. Byte 20 lies in our range, so the node is refused there
  // until we unlock.
  ASSERT_EQ(node.Lock(0, 16), Error::kNone);
  EXPECT_EQ(dos::LockRange(fd, 8, 16), Error::kAccessDenied);
  EXPECT_EQ(dos::LockRange(fd, 16, 16), Error::kNone);
  EXPECT_FALSE(node.CanLock(20, 1));
  EXPECT_EQ(dos::UnlockRange(fd, 16, 16), Error::kNone);
  EXPECT_TRUE(node.CanLock(20, 1));
  ASSERT_EQ(node.Unlock(0, 16), Error::kNone);
  // The same range was refused above. It is left locked on purpose, so that the close has
  // something to end.
  EXPECT_EQ(dos::LockRange(fd, 8, 16), Error::kNone);
  std::fclose(ours.stream);
  EXPECT_TRUE(node.CanLock(8, 16));  // closing ends our locks
}

TEST_F(ShareTest, ReadOnlyOpensShareReadLocks) {
  orvtest::Peer reader(path_);
  ASSERT_EQ(reader.Open("rb", dos::kDenyNone), Error::kNone);
  // A descriptor opened only for reading can take shared locks but not exclusive ones, so two
  // readers may hold bytes 0 to 9 together.
  ASSERT_EQ(reader.Lock(0, 10), Error::kNone);

  const dos::OpenResult ours = dos::OpenShared(path_, "rb", dos::kDenyNone);
  ASSERT_EQ(ours.error, Error::kNone);
  EXPECT_EQ(dos::LockRange(fileno(ours.stream), 0, 10), Error::kNone);
  std::fclose(ours.stream);

  // Our own reader is closed by now, so the peer's shared lock alone must refuse the writer's
  // range. The open itself succeeds, since deny-none opens coexist.
  const dos::OpenResult writer = dos::OpenShared(path_, "r+b", dos::kDenyNone);
  ASSERT_EQ(writer.error, Error::kNone);
  EXPECT_EQ(dos::LockRange(fileno(writer.stream), 0, 10), Error::kAccessDenied);
  std::fclose(writer.stream);
}

TEST_F(ShareTest, RacingConflictingOpensNeverBothSucceed) {
  orvtest::Peer first(path_);
  orvtest::Peer second(path_);
  int first_wins = 0;
  int second_wins = 0;
  for (int round = 0; round < 300; ++round) {
    // Both commands go out before either answer is read, so that the two processes can try to open
    // at the same time.
    first.StartOpen("r+b", dos::kDenyWrite);
    second.StartOpen("r+b", dos::kDenyWrite);
    // Both answers are read into variables before they are compared. Skipping the second after a
    // failed first would leave it in the pipe, and the following Close would take it for its own.
    const bool first_opened = first.Answer() == Error::kNone;
    const bool second_opened = second.Answer() == Error::kNone;
    ASSERT_FALSE(first_opened && second_opened) << "round " << round;
    first_wins += first_opened;
    second_wins += second_opened;
    // Also sent to a peer whose open was refused: it has no stream to close but still answers, so
    // commands and answers stay paired.
    first.Close();
    second.Close();
  }
  // A round may end with both refused, so only the total is checked. Without this, the test would
  // pass even if no open ever succeeded.
  EXPECT_GT(first_wins + second_wins, 0);
}

TEST_F(ShareTest, LocksAndOpensOfAKilledProcessAreGoneAtOnce) {
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyWrite), Error::kNone);
  ASSERT_EQ(node.Lock(0, 32), Error::kNone);
  // Shows that the hold is in force, so that the success after the kill means something.
  EXPECT_EQ(dos::OpenShared(path_, "r+b", dos::kDenyNone).error, Error::kAccessDenied);

  // Kill also waits for the process to end, so no delay or retry is needed before the next open.
  node.Kill();
  const dos::OpenResult ours = dos::OpenShared(path_, "r+b", dos::kDenyWrite);
  ASSERT_EQ(ours.error, Error::kNone);
  EXPECT_EQ(dos::LockRange(fileno(ours.stream), 0, 32), Error::kNone);
  std::fclose(ours.stream);
}

TEST_F(ShareTest, HighOffsetsAreFoldedAndRangesEndAt4GB) {
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  // Host locks are taken at a folded offset: here the high bits 0xC0000000 move down two places to
  // 0x30000000 and the low part stays, giving 0x30000010.
  ASSERT_EQ(node.Lock(0xC0000010u, 4), Error::kNone);

  // The host bytes a DOS emulator locks for that range.
  const dos::OpenResult ours = dos::OpenShared(path_, "r+b", dos::kDenyNone);
  ASSERT_EQ(ours.error, Error::kNone);
  // Zeroed because open file description locks require l_pid to be 0.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0x30000010;
  probe.l_len = 4;
  // Only asks and takes no lock. The call overwrites probe with a conflicting lock, or sets l_type
  // to F_UNLCK when the range is free.
  ASSERT_EQ(::fcntl(fileno(ours.stream), F_OFD_GETLK, &probe), 0);
  EXPECT_NE(probe.l_type, F_UNLCK);

  const int fd = fileno(ours.stream);
  // 0xFFFFFFF0 + 16 is exactly 4 GB, the last end allowed; 17 bytes go one past it and are
  // rejected.
  EXPECT_EQ(dos::LockRange(fd, 0xFFFFFFF0u, 16), Error::kNone);
  EXPECT_EQ(dos::LockRange(fd, 0xFFFFFFF0u, 17), Error::kOther);
  EXPECT_EQ(dos::LockRange(fd, 0xFFFFFFFFu, 0), Error::kNone);
  // Apart from the node's range as DOS offsets, but after folding it covers 0x30000010 to
  // 0x30000013, which the node holds. Distinct DOS ranges can therefore collide.
  EXPECT_EQ(dos::LockRange(fd, 0x30000000u, 0x100u), Error::kAccessDenied);
  // The node's lock has to go first, or it would refuse the long range below.
  ASSERT_EQ(node.Close(), Error::kNone);

  // A length that folds to 0 must not become "to the end of the file": the
  // sharing markers stay free.
  EXPECT_EQ(dos::LockRange(fd, 0, 0xC0000000u), Error::kNone);
  EXPECT_EQ(node.Open("rb", dos::kDenyNone), Error::kNone);
  EXPECT_FALSE(node.CanLock(0x3FFFFFFFu, 1));
  std::fclose(ours.stream);
}

TEST_F(ShareTest, OpenReportsMissingFilesAndDirectories) {
  EXPECT_EQ(dos::OpenShared(dir_ / "NONE.DAT", "rb", dos::kDenyNone).error, Error::kNotFound);
  // "wb" creates a missing file but not a missing directory, so this too is kNotFound.
  EXPECT_EQ(dos::OpenShared(dir_ / "NODIR/X.DAT", "wb", dos::kDenyNone).error, Error::kNotFound);
  EXPECT_EQ(dos::OpenShared(dir_.path(), "rb", dos::kDenyNone).error, Error::kAccessDenied);
  // The file exists and "rb" is a good mode, so the error can come only from the sharing value.
  // The next line does the same for the mode string.
  EXPECT_EQ(dos::OpenShared(path_, "rb", 0x50).error, Error::kOther);
  EXPECT_EQ(dos::OpenShared(path_, "q", dos::kDenyNone).error, Error::kOther);
}

// A new file takes the mode of its directory's files, whatever the umask.
TEST_F(ShareTest, NewFilesTakeTheModeOfTheirDirectorysFiles) {
  // Read and write for the owner and read for the group, 0640, on the only other file in the
  // directory.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read);
  // With a mask of 027 an ordinary 0666 creation would give 0640 by luck; with 0 it would stay
  // 0666 and fail the check. The mask belongs to the whole process, so it is put back before an
  // assertion can leave the test.
  const mode_t previous = ::umask(0);
  const dos::OpenResult created = dos::OpenShared(dir_ / "NEW.DAT", "w+b", dos::kDenyNone);
  ::umask(previous);
  ASSERT_EQ(created.error, Error::kNone);
  std::fclose(created.stream);
  EXPECT_EQ(std::filesystem::status(dir_ / "NEW.DAT").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

}  // namespace
