// Case-insensitive lookups with kept directory listings: changes made through
// lib/dos and changes made by others are both seen.
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dos/dostext.h"
#include "peer_process.h"

namespace {

namespace fs = std::filesystem;

// What a lookup must give, read straight from the directory: the exact name
// when it exists, else the smallest name equal to it ignoring case, else the
// name as given.
std::string ReferenceLookup(const std::string& dir, const std::string& name) {
  struct stat info {};
  if (::stat((dir + "/" + name).c_str(), &info) == 0) return name;
  std::string best;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string candidate = entry.path().filename();
    if (::strcasecmp(candidate.c_str(), name.c_str()) == 0 && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  return best.empty() ? name : best;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits until the directory's stamps are older than the clock, so that the
// next change gives it new ones. A change by someone else within the same
// clock tick as one of our own changes may stay unseen; that is the limit the
// lookups document.
void WaitUntilSettled(const std::string& dir) {
  for (;;) {
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (Before(info.st_mtim, now) && Before(info.st_ctim, now)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class ListingCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A large directory, as display directories are.
    for (int i = 0; i < 500; ++i) Touch(dir_ / ("file" + std::to_string(i) + ".txt"));
  }

  std::string Lookup(const std::string& name) const {
    const std::string host = dos::ResolvePath(dir_ / name).host;
    return host.substr(host.rfind('/') + 1);
  }

  orvtest::ScratchDir dir_;
};

TEST_F(ListingCacheTest, ChangesByOthersBetweenLookupsAreSeen) {
  for (int i = 0; i < 20; ++i) {
    const std::string asked = "NEW" + std::to_string(i) + ".BB$";
    const std::string other = "new" + std::to_string(i) + ".bb$";
    WaitUntilSettled(dir_.path());
    EXPECT_EQ(Lookup(asked), asked);
    Touch(dir_ / other);
    EXPECT_EQ(Lookup(asked), other);
    fs::rename(dir_ / other, dir_ / ("New" + std::to_string(i) + ".bb$"));
    EXPECT_EQ(Lookup(asked), "New" + std::to_string(i) + ".bb$");
    fs::remove(dir_ / ("New" + std::to_string(i) + ".bb$"));
    EXPECT_EQ(Lookup(asked), asked);
  }
  EXPECT_EQ(Lookup("FILE7.TXT"), "file7.txt");
}

TEST_F(ListingCacheTest, OwnChangesKeepLookupsRight) {
  const std::string d = dir_.path();
  WaitUntilSettled(d);
  EXPECT_EQ(Lookup("FILE.DAT"), "FILE.DAT");

  const dos::OpenResult created = dos::OpenShared(d + "/file.dat", "wb", dos::kDenyNone);
  ASSERT_EQ(created.error, dos::Error::kNone);
  std::fclose(created.stream);
  EXPECT_EQ(Lookup("FILE.DAT"), "file.dat");

  ASSERT_EQ(dos::MakeDirectory(d + "/sub"), dos::Error::kNone);
  EXPECT_EQ(Lookup("SUB"), "sub");

  // A temporary file that a replacement creates and then removes.
  dos::TextWriter scratch;
  ASSERT_TRUE(scratch.Create(d + "/file.dat"));
  const std::string temporary = fs::path(scratch.TemporaryPath()).filename();
  std::string asked = temporary;
  for (char& c : asked) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Lookup(asked), temporary);
  scratch.Abandon();
  EXPECT_EQ(Lookup(asked), asked);

  Touch(d + "/news.bbs");
  WaitUntilSettled(d);
  dos::TextWriter writer;
  ASSERT_TRUE(writer.Create(d + "/news.bbs"));
  writer.Write("new");
  ASSERT_TRUE(writer.Commit(d + "/news.bb$"));
  EXPECT_EQ(Lookup("NEWS.BB$"), "news.bb$");
  EXPECT_EQ(Lookup("NEWS.BBS"), "news.bbs");
}

// Random changes through lib/dos and by others, each followed by lookups of
// random letter-case variants compared with a fresh reading.
TEST_F(ListingCacheTest, LookupsMatchAFreshReadingThroughRandomChanges) {
  const std::string d = dir_.path();
  std::mt19937 random(4711);
  const std::vector<std::string> names = {"news.bbs", "news.bb$", "welcome.ans", "a.dat"};
  const auto variant = [&] {
    std::string name = names[random() % names.size()];
    for (char& c : name) {
      if (random() % 2 != 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
  };
  const auto existing = [&]() -> std::string {
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(d)) {
      const std::string name = entry.path().filename();
      if (name.rfind("file", 0) != 0) present.push_back(name);
    }
    if (present.empty()) return variant();
    std::sort(present.begin(), present.end());
    return present[random() % present.size()];
  };

  for (int step = 0; step < 300; ++step) {
    const int change = static_cast<int>(random() % 8);
    SCOPED_TRACE("step " + std::to_string(step) + ", change " + std::to_string(change));
    if (change >= 5) WaitUntilSettled(d);  // others' changes: see WaitUntilSettled
    switch (change) {
      case 0: {
        const dos::OpenResult opened = dos::OpenShared(d + "/" + variant(), "wb", dos::kDenyNone);
        if (opened.stream != nullptr) std::fclose(opened.stream);
        break;
      }
      case 1: {
        dos::TextWriter writer;  // a new version in place, without a backup
        if (writer.Create(d + "/" + variant())) writer.Commit();
        break;
      }
      case 2: {
        dos::TextWriter scratch;  // its temporary file comes and goes
        if (scratch.Create(d + "/" + existing())) scratch.Abandon();
        break;
      }
      case 3: {
        dos::TextWriter writer;
        if (writer.Create(d + "/" + existing())) writer.Commit(d + "/" + variant());
        break;
      }
      case 4:
        dos::MakeDirectory(d + "/" + variant());
        break;
      case 5:
        Touch(d + "/" + variant());
        break;
      case 6: {
        std::error_code ignored;
        fs::rename(d + "/" + existing(), d + "/" + variant(), ignored);
        break;
      }
      case 7: {
        std::error_code ignored;
        fs::remove_all(d + "/" + existing(), ignored);
        break;
      }
    }
    for (int lookup = 0; lookup < 4; ++lookup) {
      const std::string name = variant();
      ASSERT_EQ(Lookup(name), ReferenceLookup(d, name)) << name;
    }
  }
}

}  // namespace
