// USERS.SUP as a pack opens it: the record layout from the counts of
// MCONF.DAT and FAREA.DAT, the users of USERS.DAT, and the fatal message
// when one of the files is not there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "installation/installation.h"
#include "records/records.h"
#include "supplemental_file.h"

namespace {

namespace fs = std::filesystem;

// A main BBS directory with MWORK below it, removed at the end of the test.
class MainDirectory {
 public:
  MainDirectory() {
    char pattern[] = "/tmp/orvsup.XXXXXX";
    // mkdtemp fills in the X's inside this array and returns a pointer to it, so the pattern has
    // to be a writable local. main_ keeps its own copy of the path.
    main_ = ::mkdtemp(pattern);
    fs::create_directory(main_ / "MWORK");
  }
  ~MainDirectory() { fs::remove_all(main_); }

  installation::Installation installation() const {
    return installation::Installation::At(main_.string());
  }

  fs::path work(const std::string& name) const { return main_ / "MWORK" / name; }
  // Fills the file with zero bytes. The tests vary only the sizes, since the counts they expect
  // follow from sizes. A size of 0 still creates the file.
  void Write(const std::string& name, std::size_t size_bytes) const {
    std::ofstream(work(name), std::ios::binary) << std::string(size_bytes, '\0');
  }
  // Names go into a set, so two listings compare equal whatever order the directory iterator
  // returns them in.
  std::set<std::string> WorkEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(main_ / "MWORK")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  fs::path main_;
};

struct ChildOutcome {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string stderr_text;
};

// Runs body in a forked child, so that a fatal exit ends the child and not the test program. The
// child's stderr goes through a pipe into the outcome. A body that returns gives status 99, which
// sets it apart from the status 1 of a fatal message.
ChildOutcome RunInChild(const std::function<void()>& body) {
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[1]);
    body();
    ::_exit(99);
  }
  ::close(pipe_fds[1]);
  ChildOutcome outcome;
  char chunk[256];
  ssize_t got = 0;
  // Reads to the end of the pipe before waiting, because a child blocked on a full pipe would
  // never exit. The end comes only once the parent has closed its own write end, as it did above.
  while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
    outcome.stderr_text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  return outcome;
}

TEST(SupplementalFile, LayoutFromWholeRecordsAndOpenForUpdate) {
  const MainDirectory install;
  install.Write("MCONF.DAT", 3 * kMessConfSize + 100);  // a partial record does not count
  install.Write("FAREA.DAT", 2 * kFareaSize + 1000);
  install.Write("USERS.DAT", 4 * kUserSize + 17);
  install.Write("USERS.SUP", 4 * 34);

  const installation::Installation installation = install.installation();
  const SupplementalFile supplemental = SupplementalFile::Open(installation);
  EXPECT_EQ(supplemental.conferences(), 3);
  EXPECT_EQ(supplemental.users(), 4);
  // Ten bytes for each of 3 conferences and two for each of 2 areas make 34, the record size that
  // USERS.SUP was written with above.
  EXPECT_EQ(supplemental.record_bytes(), 3 * 10 + 2 * 2);
  ASSERT_NE(supplemental.stream(), nullptr);
  // F_GETFL returns other status flags as well, so O_ACCMODE masks out all but the access mode.
  EXPECT_EQ(::fcntl(fileno(supplemental.stream()), F_GETFL) & O_ACCMODE, O_RDWR);
}

TEST(SupplementalFile, NoConferencesNoAreasNoUsers) {
  const MainDirectory install;
  for (const char* name : {"MCONF.DAT", "FAREA.DAT", "USERS.DAT", "USERS.SUP"}) install.Write(name, 0);
  const installation::Installation installation = install.installation();
  const SupplementalFile supplemental = SupplementalFile::Open(installation);
  EXPECT_EQ(supplemental.conferences(), 0);
  EXPECT_EQ(supplemental.users(), 0);
  EXPECT_EQ(supplemental.record_bytes(), 0);
}

// Each file missing, or a directory in its place: the file's message,
// status 1, and nothing created.
TEST(SupplementalFile, AFileNotThereIsFatalAndNothingIsCreated) {
  for (const char* name : {"MCONF.DAT", "FAREA.DAT", "USERS.DAT", "USERS.SUP"}) {
    for (const bool directory : {false, true}) {
      SCOPED_TRACE(std::string(name) + (directory ? " a directory" : " missing"));
      const MainDirectory install;
      for (const char* other : {"MCONF.DAT", "FAREA.DAT", "USERS.DAT", "USERS.SUP"}) {
        // Compares the text. Comparing the two char pointers would depend on where the literals
        // are stored.
        if (std::string(other) != name) install.Write(other, 0);
      }
      if (directory) fs::create_directory(install.work(name));
      const std::set<std::string> before = install.WorkEntries();

      const ChildOutcome outcome = RunInChild([&install] {
        // Set in the child only, so the test program's own environment stays as it was.
        setenv("ORVBBS_RETRY_MS", "0", 1);
        SupplementalFile::Open(install.installation());
      });
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.stderr_text, std::string("\nUnable to open: ") + name + "\n\n");
      EXPECT_EQ(install.WorkEntries(), before);
    }
  }
}

}  // namespace
