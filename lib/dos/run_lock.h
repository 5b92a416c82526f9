// One writer at a time on an installation.
//
// Every program that writes an installation (ORVPACK, LISTBIN, CTLTOVAR, the
// converters, INSTALL, orvcheck --fix, orvmsg post/delete/undelete) holds its
// run lock for the whole run; readers (orvcheck without --fix, orvmsg
// list/read/export) take none. The lock is the kernel's flock on the
// installation's MWORK directory: it ends with the process that holds it, so
// a killed run leaves nothing behind that could block the next one, and no
// file is added to MWORK. BBS nodes do not take it; they are kept off the
// files a run changes by the sharing modes and record locks.
//
// A second writer either refuses at once with RunLockHeldLine (a program a
// sysop started by hand) or waits for the first to finish (LISTBIN and
// ORVPACK, which run from cron).
#pragma once

#include <string>

namespace dos {

class RunLock {
 public:
  enum class Result {
    kTaken,        // this run holds the installation
    kHeld,         // another run holds it
    kUnsupported,  // no such directory, or a file system without such locks: nothing is held
  };

  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock on `lock_dir`, the installation's MWORK, without waiting.
  Result Take(const std::string& lock_dir);

  // Takes it, waiting as long as another run holds it; the wait is announced
  // as a wait for a file (file_wait.h: on stderr, and on the screen that
  // shows waits). False when an interruption (interruption.h) ended the
  // wait; the lock is then not held.
  bool TakeWaiting(const std::string& lock_dir);

 private:
  int fd_ = -1;
};

// "<program>: another program is changing this installation (it holds the
// run lock on <lock_dir>); try again when it has finished", the one line of
// a writer that refuses to start beside another.
std::string RunLockHeldLine(const std::string& lock_dir);

}  // namespace dos
