// DOS sharing modes and byte-range locks on the host, built from
// open-file-description locks. doc/locking.md describes the scheme, the
// folding of lock ranges and which program locks what.
//
// Each open holds read locks on the marker bytes that describe it and tests
// for other opens' markers; record locks are plain OFD locks on the folded
// DOS range. OFD locks belong to one open file, so they vanish when it is
// closed or its process dies, and they conflict with the POSIX locks that DOS
// emulators and Samba place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "dos/file_ownership.h"
#include "dos/host_error.h"
#include "dos/listing_cache.h"

namespace dos {
namespace {

// Marker bytes standing for the kinds of open in force.
constexpr off_t kMarkerBase = 0x100000000LL;
enum Marker : unsigned {
  kMarkCompat = 1u << 0,
  kMarkNoncompat = 1u << 1,
  kMarkDenyRead = 1u << 2,
  kMarkDenyWrite = 1u << 3,
  kMarkReader = 1u << 4,
  kMarkWriter = 1u << 5,
};
constexpr int kMarkerCount = 6;

bool Reads(Access access) { return access != Access::kWrite; }
bool Writes(Access access) { return access != Access::kRead; }
bool DeniesRead(int share) { return share == kDenyAll || share == kDenyRead; }
bool DeniesWrite(int share) { return share == kDenyAll || share == kDenyWrite; }
bool IsValidShare(int share) {
  return share == kCompat || share == kDenyAll || share == kDenyWrite ||
         share == kDenyRead || share == kDenyNone;
}

unsigned MarkersOf(const OpenKind& kind) {
  unsigned markers = (kind.share == kCompat) ? kMarkCompat : kMarkNoncompat;
  if (DeniesRead(kind.share)) markers |= kMarkDenyRead;
  if (DeniesWrite(kind.share)) markers |= kMarkDenyWrite;
  if (Reads(kind.access)) markers |= kMarkReader;
  if (Writes(kind.access)) markers |= kMarkWriter;
  return markers;
}

// The sharing rules: whether markers held by other opens refuse an open of
// kind `kind`.
bool Refused(unsigned held, const OpenKind& kind) {
  if (kind.share != kCompat) {
    return (held & kMarkCompat) ||
           ((held & kMarkDenyRead) && Reads(kind.access)) ||
           ((held & kMarkDenyWrite) && Writes(kind.access)) ||
           ((held & kMarkReader) && DeniesRead(kind.share)) ||
           ((held & kMarkWriter) && DeniesWrite(kind.share));
  }
  if (!(held & kMarkNoncompat)) return false;
  const bool read_only = kind.access == Access::kRead;
  return !(read_only && !(held & kMarkDenyRead) && !(held & kMarkWriter));
}

int SetLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Markers held by any other open file (read or write locks). One probe over
// all of them settles the usual case, a file nobody else has open; only when
// it finds a lock is each marker asked in turn.
unsigned MarkersHeldByOthers(int fd) {
  struct flock any {};
  any.l_type = F_WRLCK;
  any.l_whence = SEEK_SET;
  any.l_start = kMarkerBase;
  any.l_len = kMarkerCount;
  if (::fcntl(fd, F_OFD_GETLK, &any) == 0 && any.l_type == F_UNLCK) return 0;
  unsigned held = 0;
  for (int k = 0; k < kMarkerCount; ++k) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kMarkerBase + k;
    probe.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
      held |= 1u << k;
    }
  }
  return held;
}

bool TakeMarkers(int fd, unsigned markers) {
  for (int k = 0; k < kMarkerCount; ++k) {
    if ((markers & (1u << k)) && SetLock(fd, F_RDLCK, kMarkerBase + k, 1) != 0) return false;
  }
  return true;
}

struct StdioMode {
  Access access = Access::kRead;
  int flags = 0;          // O_ flags for open(), without the access mode
  bool truncate = false;  // truncate once the sharing check has passed
};

std::optional<StdioMode> ParseMode(const char* mode) {
  if (mode == nullptr) return std::nullopt;
  StdioMode parsed;
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      parsed.access = update ? Access::kReadWrite : Access::kRead;
      break;
    case 'w':
      parsed.access = update ? Access::kReadWrite : Access::kWrite;
      parsed.flags = O_CREAT;
      parsed.truncate = true;
      break;
    case 'a':
      parsed.access = update ? Access::kReadWrite : Access::kWrite;
      parsed.flags = O_CREAT | O_APPEND;
      break;
    default:
      return std::nullopt;
  }
  if (std::strchr(mode, 'x') != nullptr) parsed.flags |= O_EXCL;
  return parsed;
}

// Folds a DOS range into the host range that DOS emulators on Linux lock for
// it: the offset's two top bits are ORed into bits 28 and 29, so offsets of
// different 256 MiB blocks beyond the first GiB may share a host byte
// (doc/locking.md says what that means and why it is safe). A length that
// folds to 0 would mean "to the end of the file and beyond" to fcntl and
// cover the markers, so it stays one whole folded span instead.
struct HostRange {
  off_t start = 0;
  off_t length = 0;
};
HostRange Fold(std::uint32_t offset, std::uint32_t length) {
  HostRange range;
  range.start = static_cast<off_t>((offset & 0x3FFFFFFFu) | ((offset & 0xC0000000u) >> 2));
  range.length = static_cast<off_t>(length & 0x3FFFFFFFu);
  if (range.length == 0) range.length = 0x40000000;
  return range;
}

// DOS ranges end at 0xFFFFFFFF: the last byte must not lie beyond it.
bool RangeFits(std::uint32_t offset, std::uint32_t length) {
  return static_cast<std::uint64_t>(offset) + length <= 0x100000000ULL;
}

}  // namespace

bool SharingCompatible(const OpenKind& a, const OpenKind& b) {
  return !Refused(MarkersOf(a), b);
}

OpenResult OpenShared(std::string_view dos_path, const char* mode, int share) {
  OpenResult result;
  const std::optional<StdioMode> parsed = ParseMode(mode);
  if (!parsed || !IsValidShare(share)) {
    errno = EINVAL;
    result.error = Error::kOther;
    return result;
  }
  const Resolved resolved = ResolvePath(dos_path);
  if (resolved.error != Error::kNone) {
    errno = (resolved.error == Error::kNotFound) ? ENOENT : ENODEV;
    result.error = resolved.error;
    return result;
  }

  // Marker locks are read locks, which need a readable descriptor: a
  // write-only open therefore opens the host file read-write (the stream
  // itself stays write-only).
  const int access_flags = (parsed->access == Access::kRead) ? O_RDONLY : O_RDWR;
  const int flags = access_flags | parsed->flags | O_CLOEXEC;
  int fd = -1;
  if ((flags & O_CREAT) != 0) {
    // An existing file is opened as it is; a new one is made private and
    // then given its directory's owner and mode, taken before it exists.
    const int existing_flags = flags & ~O_CREAT;
    ChangeEntries({}, resolved.host, [&] {
      for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        if ((flags & O_EXCL) == 0) {
          fd = ::open(resolved.host.c_str(), existing_flags);
          if (fd >= 0 || errno != ENOENT) break;
        }
        const std::size_t slash = resolved.host.rfind('/');
        const FileOwnership model = OwnershipForNewFileIn(
            slash == std::string::npos ? "." : resolved.host.substr(0, slash));
        fd = ::open(resolved.host.c_str(), flags | O_EXCL, 0600);
        if (fd >= 0) ApplyOwnership(fd, model);
        if (fd >= 0 || errno != EEXIST || (flags & O_EXCL) != 0) break;
      }
      return fd >= 0;
    });
  } else {
    fd = ::open(resolved.host.c_str(), flags);
  }
  if (fd < 0) {
    result.error = ErrorFromErrno(errno);
    return result;
  }
  const auto fail = [&](Error error, int err) {
    ::close(fd);
    errno = err;
    result.error = error;
    return result;
  };

  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(ErrorFromErrno(errno), errno);
  if (S_ISDIR(info.st_mode)) return fail(Error::kAccessDenied, EISDIR);

  // Own markers first, then the others' test: of two racing conflicting
  // opens, the later test always sees the earlier markers.
  const OpenKind kind{parsed->access, share};
  if (!TakeMarkers(fd, MarkersOf(kind)) || Refused(MarkersHeldByOthers(fd), kind)) {
    result.held = true;
    return fail(Error::kAccessDenied, EACCES);
  }
  if (parsed->truncate && ::ftruncate(fd, 0) != 0) return fail(ErrorFromErrno(errno), errno);

  result.stream = ::fdopen(fd, mode);
  if (result.stream == nullptr) return fail(Error::kOther, errno);
  return result;
}

bool WritingDenied(std::string_view dos_path) {
  const Resolved path = ResolvePath(dos_path);
  if (path.error != Error::kNone) return false;
  const int fd = ::open(path.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool denied = (MarkersHeldByOthers(fd) & kMarkDenyWrite) != 0;
  ::close(fd);
  return denied;
}

Error LockRange(int fd, std::uint32_t offset, std::uint32_t length) {
  if (length == 0) return Error::kNone;
  if (!RangeFits(offset, length)) return Error::kOther;
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0) return Error::kOther;
  const short type = ((mode & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
  const HostRange range = Fold(offset, length);
  if (SetLock(fd, type, range.start, range.length) == 0) return Error::kNone;
  return (errno == EAGAIN || errno == EACCES) ? Error::kAccessDenied : Error::kOther;
}

Error UnlockRange(int fd, std::uint32_t offset, std::uint32_t length) {
  if (length == 0) return Error::kNone;
  if (!RangeFits(offset, length)) return Error::kOther;
  const HostRange range = Fold(offset, length);
  if (SetLock(fd, F_UNLCK, range.start, range.length) == 0) return Error::kNone;
  return Error::kOther;
}

int RetryDelayMs() {
  constexpr int kDefaultDelayMs = 1000;
  const char* value = std::getenv("ORVBBS_RETRY_MS");
  if (value == nullptr || *value == '\0') return kDefaultDelayMs;
  char* end = nullptr;
  errno = 0;
  const long delay_ms = std::strtol(value, &end, 10);
  if (errno != 0 || *end != '\0' || delay_ms < 0 || delay_ms > 600000) return kDefaultDelayMs;
  return static_cast<int>(delay_ms);
}

}  // namespace dos
