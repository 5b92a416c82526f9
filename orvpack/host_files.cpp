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

bool Exists(std::string_view dos_path) {
  struct stat info {};
  return ::stat(HostPath(dos_path).c_str(), &info) == 0;
}

bool SameFile(std::string_view dos_path_a, std::string_view dos_path_b) {
  struct stat a {};
  struct stat b {};
  return ::stat(HostPath(dos_path_a).c_str(), &a) == 0 &&
         ::stat(HostPath(dos_path_b).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool LinkAs(std::string_view existing, std::string_view link) {
  return ::link(HostPath(existing).c_str(), HostPath(link).c_str()) == 0;
}

bool RenameReplacing(std::string_view from, std::string_view to) {
  return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

bool DeleteIfPresent(std::string_view dos_path) {
  return ::unlink(HostPath(dos_path).c_str()) == 0 || errno == ENOENT;
}

bool DeleteFreeingInBackground(std::string_view dos_path) {
  const std::string path = HostPath(dos_path);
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
