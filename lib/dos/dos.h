// The host's stand-in for the DOS file services: DOS path names, opens with a
// sharing mode, byte-range locks, directory search and the small file
// operations the programs use.
//
// DOS paths use backslashes and may start with a drive letter; drive X maps
// to the host directory named by the environment variable ORVBBS_DRIVE_X.
// Host paths (starting with '/') and relative paths are accepted as well, and
// '/' separates components like '\'. Existing components are found whatever
// their letter case; a component that does not exist keeps the name as given.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// DOS error codes as the programs see them.
enum class Error {
  kNone = 0,
  kNotFound = 2,       // file or path not found
  kAccessDenied = 5,   // sharing violation, lock held, or permission
  kBadDrive = 15,      // drive letter that no ORVBBS_DRIVE_<letter> maps
  kOther = 31,
};

// ---- paths ----------------------------------------------------------------

struct Resolved {
  std::string host;    // host path (valid when error == kNone)
  Error error = Error::kNone;
  std::string message; // for kBadDrive: names the variable to set
};

// Which host directory each drive letter stands for: ORVBBS_DRIVE_<letter>
// as the environment holds it when the map is taken, plus the drives a run
// infers (installation/main_directory.h). A program takes it once, with its
// installation, so that every path of one run resolves alike.
class DriveMap {
 public:
  static DriveMap FromEnvironment();
  // The host directory of drive `letter` (either case), if it is mapped.
  std::optional<std::string> Root(char letter) const;
  void Map(char letter, std::string host_dir);

 private:
  std::array<std::string, 26> roots_;  // "" for an unmapped drive
};

// Maps a DOS (or host) path to a host path; see the header comment. "." and
// ".." are applied to the path (".." stops at a drive's root); a path with a
// drive letter but no separator after it ("C:FOO") starts at the drive's
// root; a leading separator without a drive starts at the host root. An
// empty path is kNotFound.
Resolved ResolvePath(std::string_view dos_path, const DriveMap& drives);
// The same with the drive map of the environment as it stands.
Resolved ResolvePath(std::string_view dos_path);

// The host path of `name`, a single component, in the host directory
// `host_dir`, as ResolvePath finds a path's last component: as written when
// that exists, else the entry whose name differs only in letter case, else as
// written. For names looked up by the thousand in a directory resolved once.
std::string ResolveEntry(const std::string& host_dir, std::string_view name);

// The DOS form of a host path under a mapped drive ("C:\ORVBBS\MWORK"), or
// nothing when no mapped drive contains it. The drive with the longest root
// wins; the components keep their host names.
std::optional<std::string> DosPathOf(std::string_view host_path);

// The current directory as a host path (the programs' main BBS directory).
std::string CurrentDirectory();

// ---- sharing modes and locks ------------------------------------------------

// DOS sharing modes (bits 4-6 of the open mode).
enum ShareMode : int {
  kCompat = 0x00,
  kDenyAll = 0x10,
  kDenyWrite = 0x20,
  kDenyRead = 0x30,
  kDenyNone = 0x40,
};

enum class Access { kRead, kWrite, kReadWrite };

// What one open asks for; used by the pure compatibility check.
struct OpenKind {
  Access access = Access::kRead;
  int share = kCompat;
};

// True when an open of kind `b` may coexist with an existing open of kind `a`
// under the DOS sharing rules (the table that SHARE implements).
bool SharingCompatible(const OpenKind& a, const OpenKind& b);

// Opens a file with a sharing mode. `mode` is a stdio mode ("rb", "wb",
// "r+b", "w+b", "r", "w", "a", ...). A truncating mode truncates only after
// the sharing check has passed; a new file takes the owner, group and mode
// of its directory's files (OwnershipForNewFileIn in file_ownership.h). Returns
// the stream or the DOS error (errno is set too): kNotFound for a missing
// file or directory, kAccessDenied for a sharing conflict, a permission
// failure or a directory, kBadDrive for an unmapped drive, kOther for a bad
// mode or sharing value. Nothing is retried here (the shared-file layer
// retries). Close the stream with fclose; that ends the sharing mode and
// releases its locks.
struct OpenResult {
  std::FILE* stream = nullptr;
  Error error = Error::kNone;
  bool held = false;  // kAccessDenied because another open's sharing mode refuses it
};
OpenResult OpenShared(std::string_view dos_path, const char* mode, int share);

// Whether another open holds the file in a mode that denies writing (deny-
// write, deny-all): a test that takes no sharing mode and changes nothing.
// False when the file cannot be opened for reading.
bool WritingDenied(std::string_view dos_path);

// Byte-range lock and unlock of DOS 32-bit ranges on an open descriptor,
// never blocking: a write lock when the descriptor is writable, a read lock
// when it is read-only. kAccessDenied when another open holds an overlapping
// lock; kOther for a range whose last byte would lie past 0xFFFFFFFF. A
// length of 0 locks nothing and succeeds. Locks belong to the open file
// (not the process): a lock taken again over a range this open already holds
// succeeds, and one unlock releases it.
Error LockRange(int fd, std::uint32_t offset, std::uint32_t length);
Error UnlockRange(int fd, std::uint32_t offset, std::uint32_t length);

// Timing of the retries (retry.h): the programs' attempts at opening or
// locking, and the wait after a refused attempt (ORVBBS_RETRY_MS, default
// 1000 ms).
constexpr int kRetryAttempts = 60;
int RetryDelayMs();

// ---- files and directories --------------------------------------------------

// Directory search: names (as stored on the host) of ordinary files in
// `dos_dir` matching the DOS wildcard `pattern` ("*.BBS", "M????.PTR"),
// case-insensitively, sorted by name so that runs are repeatable. With
// `include_dirs` directories match too. A missing directory gives no names.
std::vector<std::string> FindFiles(std::string_view dos_dir,
                                   std::string_view pattern,
                                   bool include_dirs = false);

// True when the DOS wildcard pattern matches the name (case-insensitive,
// DOS 8.3 rules for '*' and '?'): name and extension (after the last dot)
// match separately; '*' matches the rest of its part, '?' one character or
// none at the end of the part. "*.*" matches every name, "*" only names
// without an extension, as on DOS. Parts longer than 8.3 are allowed.
bool WildcardMatch(std::string_view pattern, std::string_view name);

bool Exists(std::string_view dos_path);
bool IsDirectory(std::string_view dos_path);
Error MakeDirectory(std::string_view dos_path);
// Length in bytes, or -1 when the file does not exist.
std::int64_t FileLength(std::string_view dos_path);

}  // namespace dos
