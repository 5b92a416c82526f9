/*
 * Checks, syncs and deletes files by host path. Deletion drops the name at once and hands the last
 * close to a shared background worker, which WaitForFreedSpace waits for.
 */
#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "background_worker.h"

namespace {

// Closes deleted files; made on first use, it finishes the last closes when
// the program ends.
BackgroundWorker& Closer() {
  static BackgroundWorker closer;
  return closer;
}

}  // namespace

bool SyncStream(std::FILE* stream) {
  // The flush comes first, since fsync covers only data that has already left the stream's buffer.
  return std::fflush(stream) == 0 && ::fsync(fileno(stream)) == 0;
}

bool HostFileExists(const std::string& host_path) {
  struct stat info {};
  return ::stat(host_path.c_str(), &info) == 0;
}

std::int64_t HostFileBytes(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool UnlinkFreeingInBackground(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and the plain unlink below then removes the
  // link itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  if (::unlink(path.c_str()) != 0) {
    // Read before close, which may change errno.
    const bool gone = errno == ENOENT;
    ::close(fd);
    return gone;
  }
  Closer().Run([fd] { ::close(fd); });
  return true;
}

void WaitForFreedSpace() { Closer().Wait(); }
