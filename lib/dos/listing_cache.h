// Directory listings kept between case-insensitive lookups; private to lib/dos.
//
// A name that does not exist as given is looked up ignoring case, which
// means reading the whole directory. A program that looks up thousands of
// new names in one large directory would read it thousands of times, so the
// listing is kept and used again while the directory is unchanged: same
// device and inode, same modification and change time to the nanosecond.
//
// Why another process's changes are seen: creating, removing or renaming an
// entry sets the directory's mtime and ctime to the current time. A listing
// is kept only when the directory's stamps are older than the clock when the
// reading began, so any later change gives stamps that differ from the kept
// ones and the next lookup reads the directory again. (A directory changed
// in the same clock tick as the reading is read again next time, until its
// stamps have settled.)
//
// Changes this process makes through lib/dos are applied to the listing
// instead of reading it again: ChangeEntries checks before the change that
// the directory is still as listed and takes its new stamps afterwards. What
// this cannot see is another process changing the same directory within the
// same clock tick as one of our own changes; such a name stays unseen until
// the directory changes again. Exact names are always checked on the disk
// first, so this concerns only a name that exists in another letter case than
// the one asked for. Changes made past lib/dos (a plain rename in a program)
// count as another process's and are seen through the stamps.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dos {

// The entry of host directory `dir` whose name equals `name` ignoring letter
// case (as strcasecmp compares); of several, the smallest name, so that the
// choice does not depend on the directory order. Nothing when there is none
// or the directory cannot be read.
std::optional<std::string> FindIgnoringCase(const std::string& dir, const std::string& name);

// Runs `change`, a host operation that removes the entry `removed_host_path`
// and/or adds the entry `added_host_path` (either may be empty) and returns
// true when it succeeded, keeping the listings of the directories involved
// coherent. Returns what `change` returned.
bool ChangeEntries(const std::string& removed_host_path, const std::string& added_host_path,
                   const std::function<bool()>& change);

}  // namespace dos
