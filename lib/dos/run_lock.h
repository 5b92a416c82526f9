// Keeps a second run of a program off a directory while the first changes
// its files. The lock is the kernel's (flock on the directory itself), so it
// ends with the process that holds it: a killed run leaves nothing behind.
#pragma once

#include <string>

namespace dos {

class DirectoryLock {
 public:
  enum class Result {
    kTaken,        // this run holds the directory
    kHeld,         // another run holds it
    kUnsupported,  // the file system has no such locks: nothing is held
  };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock of a host directory without waiting.
  Result Take(const std::string& host_dir);

 private:
  int fd_ = -1;
};

}  // namespace dos
