/*
 * Chooses the owner and mode for a new file and puts them on an open descriptor. OwnershipForFile
 * takes the first source that answers: the caller's model, the file being replaced, then the
 * directory scan, whose results are cached for the life of the process. ApplyOwnership is a
 * separate step on the descriptor, so the file may still have a temporary name.
 */
#include "dos/file_ownership.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace dos {
namespace {

constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kReadWriteBits = 0666;

FileOwnership FromStat(const struct stat& info, mode_t bits) {
  return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & bits)};
}

// Scans `host_dir`; see OwnershipForNewFileIn.
FileOwnership ScanDirectory(const std::string& host_dir) {
  std::map<std::pair<uid_t, gid_t>, int> owners;
  // Intersecting the modes keeps only shared bits: 0644 and 0660 give 0640. Starting from 0777
  // also drops the file type bits.
  mode_t common_bits = kPermissionBits;
  if (DIR* dir = ::opendir(host_dir.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      struct stat info {};
      if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(info.st_mode)) {
        continue;
      }
      ++owners[{info.st_uid, info.st_gid}];
      common_bits &= info.st_mode;
    }
    ::closedir(dir);
  }
  if (owners.empty()) {
    // Also reached when the directory cannot be opened. A 0755 directory lends 0644; if stat fails
    // as well, the file is private to the caller.
    struct stat info {};
    if (::stat(host_dir.c_str(), &info) != 0) return {::geteuid(), ::getegid(), 0600};
    return FromStat(info, kReadWriteBits);
  }
  auto most = owners.begin();
  for (auto it = owners.begin(); it != owners.end(); ++it) {
    // The strict comparison lets the lowest uid, then gid, win a tie, so the order of readdir does
    // not matter.
    if (it->second > most->second) most = it;
  }
  return {most->first.first, most->first.second, common_bits};
}

}  // namespace

std::optional<FileOwnership> OwnershipOf(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FromStat(info, kPermissionBits);
}

std::optional<FileOwnership> OwnershipOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FromStat(info, kPermissionBits);
}

FileOwnership OwnershipForNewFileIn(const std::string& host_dir) {
  static std::mutex mutex;
  static std::map<std::string, FileOwnership> known;
  // The lock is held through the scan, so two threads asking for one directory do not both scan
  // it. The key is the path as spelled.
  const std::lock_guard lock(mutex);
  const auto found = known.find(host_dir);
  if (found != known.end()) return found->second;
  return known[host_dir] = ScanDirectory(host_dir);
}

FileOwnership OwnershipForFile(const std::string& host_path,
                               const std::optional<FileOwnership>& model) {
  if (model) return *model;
  if (const auto replaced = OwnershipOf(host_path)) return *replaced;
  const std::size_t slash = host_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : host_path.substr(0, slash);
  return OwnershipForNewFileIn(dir);
}

bool ApplyOwnership(int fd, const FileOwnership& ownership) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (info.st_uid != ownership.uid || info.st_gid != ownership.gid) {
    // Refused to a caller that is not root: the file stays the caller's,
    // in the model's group where the caller belongs to it.
    if (::fchown(fd, ownership.uid, ownership.gid) != 0) {
      if (errno != EPERM) return false;
      ::fchown(fd, static_cast<uid_t>(-1), ownership.gid);
    }
  }
  // 07777 includes the set-ID and sticky bits, so a file that has them does not match a plain mode
  // and fchmod clears them.
  if ((info.st_mode & 07777) == ownership.mode) return true;
  return ::fchmod(fd, ownership.mode & kPermissionBits) == 0;
}

}  // namespace dos
