#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "background_worker.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"

namespace {

// Closes deleted files; made on first use, it finishes the last closes when
// the program ends.
BackgroundWorker& Closer() {
  static BackgroundWorker closer;
  return closer;
}

}  // namespace

std::string HostPath(std::string_view dos_path) {
  const dos::Resolved resolved = dos::ResolvePath(dos_path);
  return resolved.error == dos::Error::kNone ? resolved.host : std::string();
}

bool SyncStream(std::FILE* stream) {
  return std::fflush(stream) == 0 && ::fsync(fileno(stream)) == 0;
}

bool SyncDirectory(std::string_view dos_dir) { return dos::SyncDirectory(HostPath(dos_dir)); }

bool Exists(std::string_view dos_path) { return HostFileExists(HostPath(dos_path)); }

bool DeleteIfPresent(std::string_view dos_path) { return DeleteHostFileIfPresent(HostPath(dos_path)); }

bool HostFileExists(const std::string& host_path) {
  struct stat info {};
  return ::stat(host_path.c_str(), &info) == 0;
}

bool DeleteHostFileIfPresent(const std::string& host_path) {
  return ::unlink(host_path.c_str()) == 0 || errno == ENOENT;
}

std::int64_t HostFileBytes(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool DeleteFreeingInBackground(std::string_view dos_path) {
  return DeleteHostFileFreeingInBackground(HostPath(dos_path));
}

bool DeleteHostFileFreeingInBackground(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  if (::unlink(path.c_str()) != 0) {
    const bool gone = errno == ENOENT;
    ::close(fd);
    return gone;
  }
  Closer().Run([fd] { ::close(fd); });
  return true;
}
