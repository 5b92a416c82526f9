// Owner, group and permission bits of the files a program writes. The BBS
// nodes run as the BBS user and must keep reading and writing what a run of
// ours (often as root, from cron) leaves, and private mail must not become
// readable by others. So a file a program replaces keeps the owner, group
// and mode of the file it replaces; a file created beside others (a backup,
// a copy, a side file, a journal) takes those of the file it copies, or of
// its directory's files, and is never more open than they are.
//
// Where the owner cannot be given away (a program not run as root: chown is
// refused with EPERM), the file stays the caller's own, with the model's
// permission bits; that is no error.
//
// Paths are host paths.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace dos {

struct FileOwnership {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;  // permission bits only (0777)
};

// Of the regular file at `host_path` (or open as `fd`); nothing when there
// is none.
std::optional<FileOwnership> OwnershipOf(const std::string& host_path);
std::optional<FileOwnership> OwnershipOf(int fd);

// For a new file in host directory `host_dir` that copies no other file:
// the owner and group most of the directory's files have, with only the
// permission bits that every one of them has (never wider than any of
// them). Hidden entries (temporary files) do not count. A directory holding
// no file lends its own owner and group, with its read and write bits.
// Worked out once per directory and process: a run's new files in one
// directory all get the same.
FileOwnership OwnershipForNewFileIn(const std::string& host_dir);

// The model for a new file at `host_path`: `model` when given, else the
// file it replaces, else its directory's files.
FileOwnership OwnershipForFile(const std::string& host_path,
                               const std::optional<FileOwnership>& model = std::nullopt);

// Gives the open file `fd` the owner, group and permission bits of
// `ownership` (the owner only where the system allows it, see above).
// False, with errno set, when the permission bits cannot be set.
bool ApplyOwnership(int fd, const FileOwnership& ownership);

}  // namespace dos
