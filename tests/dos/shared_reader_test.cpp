// The reader of shared data files against a second process that acts as a
// BBS node: sharing modes, locked reads, the two retry policies.
#include "dos/shared_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/file_wait.h"
#include "peer_process.h"

namespace {

using dos::Error;
using dos::ReadStatus;

std::vector<dos::FileWait> reported_waits;

class SharedReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORVBBS_RETRY_MS", "1", 1);
    std::ofstream(path_, std::ios::binary) << std::string(100, 'a');
    reported_waits.clear();
    dos::SetFileWaitDisplay([](const dos::FileWait& wait) { reported_waits.push_back(wait); });
  }
  void TearDown() override {
    dos::SetFileWaitDisplay(nullptr);
    ::unsetenv("ORVBBS_RETRY_MS");
  }

  orvtest::ScratchDir dir_;
  const std::string path_ = dir_ / "M0001.PTR";
};

// What a node's open does to ours, and ours to a node's.
TEST_F(SharedReaderTest, SharingModesAreSeenBothWays) {
  const struct {
    const char* node_mode;
    int node_share;
    int our_share;
    bool we_open;
  } cases[] = {
      {"r+b", dos::kDenyNone, dos::kDenyNone, true},    // reading beside a working node
      {"r+b", dos::kDenyNone, dos::kDenyWrite, false},  // a node is writing: no still copy
      {"rb", dos::kDenyNone, dos::kDenyWrite, true},
      {"rb", dos::kDenyAll, dos::kDenyNone, false},
      {"rb", dos::kCompat, dos::kDenyNone, false},
  };
  for (const auto& c : cases) {
    orvtest::Peer node(path_);
    ASSERT_EQ(node.Open(c.node_mode, c.node_share), Error::kNone);
    dos::SharedReader reader;
    const dos::Attempted opened = reader.Open(path_, c.our_share, dos::kBriefAttempts);
    EXPECT_EQ(opened.error == Error::kNone, c.we_open) << c.node_mode << " " << c.our_share;
    EXPECT_EQ(opened.held, !c.we_open);
    EXPECT_EQ(reader.is_open(), c.we_open);
  }

  // A deny-write reader keeps a node from writing but lets it read.
  dos::SharedReader reader;
  ASSERT_EQ(reader.Open(path_, dos::kDenyWrite, dos::kBriefAttempts).error, Error::kNone);
  orvtest::Peer node(path_);
  EXPECT_EQ(node.Open("r+b", dos::kDenyNone), Error::kAccessDenied);
  EXPECT_EQ(node.Open("rb", dos::kDenyNone), Error::kNone);
  reader.Close();
  EXPECT_EQ(node.Close(), Error::kNone);
  EXPECT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
}

// The brief policy gives up after three silent attempts; the programs' policy
// tries kRetryAttempts times and says so.
TEST_F(SharedReaderTest, TheRetryPolicyDecidesHowLongAndWhetherTheWaitIsTold) {
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("rb", dos::kDenyAll), Error::kNone);

  dos::SharedReader reader;
  errno = 0;
  dos::Attempted opened = reader.Open(path_, dos::kDenyNone, dos::kBriefAttempts);
  EXPECT_EQ(opened.error, Error::kAccessDenied);
  EXPECT_TRUE(opened.held);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(reported_waits.empty());

  const auto start = std::chrono::steady_clock::now();
  opened = reader.Open(dir_ / "m0001.ptr", dos::kDenyNone, dos::RetryPolicy{5, true});
  EXPECT_EQ(opened.error, Error::kAccessDenied);
  EXPECT_GE(orvtest::ElapsedMs(start), 4);
  ASSERT_EQ(reported_waits.size(), 1u);  // refused for less than a second: only the end
  EXPECT_EQ(reported_waits[0].stage, dos::FileWaitStage::kGaveUp);
  EXPECT_EQ(reported_waits[0].file, "m0001.ptr");
  EXPECT_EQ(reported_waits[0].request, "open for reading, deny none");
}

TEST_F(SharedReaderTest, WhatCannotBeOpenedIsToldApart) {
  dos::SharedReader reader;
  EXPECT_EQ(reader.Open(dir_ / "MISSING.DAT", dos::kDenyNone, dos::kWaitForNodes).error,
            Error::kNotFound);
  // A directory of the name is not waited for.
  const auto start = std::chrono::steady_clock::now();
  ::setenv("ORVBBS_RETRY_MS", "10000", 1);
  const dos::Attempted directory = reader.Open(dir_.path(), dos::kDenyNone, dos::kWaitForNodes);
  EXPECT_EQ(directory.error, Error::kOther);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(directory.held);
  EXPECT_LT(orvtest::ElapsedMs(start), 5000);
  EXPECT_FALSE(reader.is_open());
  EXPECT_TRUE(reported_waits.empty());
}

TEST_F(SharedReaderTest, ReadsLockExactlyTheirBytesAndOnlyWhileTheyRead) {
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  dos::SharedReader reader;
  ASSERT_EQ(reader.Open(path_, dos::kDenyNone, dos::kBriefAttempts).error, Error::kNone);
  EXPECT_EQ(reader.size_bytes(), 100);

  // A record a node is writing cannot be read; the bytes beside it can.
  ASSERT_EQ(node.Write(30, 10, 'n'), Error::kNone);
  ASSERT_EQ(node.Lock(30, 10), Error::kNone);
  char bytes[10] = {};
  EXPECT_EQ(reader.ReadAt(25, bytes, 10), ReadStatus::kInUse);
  EXPECT_EQ(reader.ReadAt(20, bytes, 10), ReadStatus::kOk);
  EXPECT_EQ(reader.ReadAt(40, bytes, 10), ReadStatus::kOk);
  ASSERT_EQ(node.Unlock(30, 10), Error::kNone);
  EXPECT_EQ(reader.ReadAt(30, bytes, 10), ReadStatus::kOk);
  EXPECT_EQ(std::string(bytes, 10), std::string(10, 'n'));  // what the file holds now
  EXPECT_TRUE(node.CanLock(0, 100));

  // The end of the file: a short read, or a failure when all was asked for.
  const dos::SharedReader::Read tail = reader.ReadSomeAt(95, bytes, 10);
  EXPECT_EQ(tail.status, ReadStatus::kOk);
  EXPECT_EQ(tail.bytes, 5u);
  EXPECT_EQ(reader.ReadAt(95, bytes, 10), ReadStatus::kFailed);
  EXPECT_EQ(reader.ReadAt(-1, bytes, 1), ReadStatus::kFailed);
}

TEST_F(SharedReaderTest, AHeldRangeStaysLockedAcrossReads) {
  orvtest::Peer node(path_);
  ASSERT_EQ(node.Open("r+b", dos::kDenyNone), Error::kNone);
  dos::SharedReader reader;
  ASSERT_EQ(reader.Open(path_, dos::kDenyNone, dos::kBriefAttempts).error, Error::kNone);
  ASSERT_TRUE(reader.Hold(10, 40));
  char bytes[10] = {};
  EXPECT_EQ(reader.ReadAt(20, bytes, 10), ReadStatus::kOk);
  EXPECT_FALSE(node.CanLock(20, 10));  // the read left the held lock in place
  EXPECT_EQ(reader.ReadAt(45, bytes, 10), ReadStatus::kOk);
  EXPECT_FALSE(node.CanLock(45, 5));
  EXPECT_TRUE(node.CanLock(50, 5));
  reader.Release();
  EXPECT_TRUE(node.CanLock(0, 100));

  ASSERT_EQ(node.Lock(60, 1), Error::kNone);
  EXPECT_FALSE(reader.Hold(50, 20));
  EXPECT_TRUE(node.CanLock(50, 10));
}

}  // namespace
