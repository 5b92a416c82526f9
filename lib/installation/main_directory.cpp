/*
 * Decides whether the main directory stored in the data files is the one the run works in, and
 * words the message when it is not. The stored path's drive is settled first, from the existing
 * map or by matching the path against the end of the current directory; only then can the path be
 * resolved to a host directory. That directory and the current one are compared by file identity,
 * not by spelling. An inferred drive stays in the caller's Installation even when the check then
 * fails.
 */
#include "installation/main_directory.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

#include "dos/dos.h"
#include "installation/installation.h"

namespace installation {

namespace {

// Path components, split on either separator, empty ones dropped.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // A path without a closing separator still has its last component pending here; "\BBS\" and
  // "BBS" both give one part.
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The host directory that holds the drive, if `current_dir` ends with the
// drive-relative path `stored_tail` (compared as DOS does, ignoring case).
std::optional<std::string> InferDriveRoot(std::string_view stored_tail,
                                          const std::string& current_dir) {
  const std::vector<std::string> stored = Components(stored_tail);
  const std::vector<std::string> current = Components(current_dir);
  // Also keeps the unsigned subtraction below from wrapping around.
  if (stored.size() > current.size()) return std::nullopt;
  const std::size_t root_parts = current.size() - stored.size();
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (::strcasecmp(stored[i].c_str(), current[root_parts + i].c_str()) != 0) {
      return std::nullopt;
    }
  }
  std::string root;
  for (std::size_t i = 0; i < root_parts; ++i) root += "/" + current[i];
  // With nothing left above the tail, as for \BBS in /bbs, the root is "/". A stored path of just
  // "\" has no parts, so the whole current directory becomes the drive's root.
  return root.empty() ? "/" : root;
}

// The drive letter of a stored path, upper case, if it has one.
std::optional<char> DriveLetterOf(std::string_view stored_dir) {
  const bool has_drive = stored_dir.size() >= 2 && stored_dir[1] == ':' &&
                         std::isalpha(static_cast<unsigned char>(stored_dir[0]));
  if (!has_drive) return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(stored_dir[0])));
}

std::string DriveVariable(char letter) { return std::string("ORVBBS_DRIVE_") + letter; }

bool SameDirectory(const std::string& host_a, const std::string& host_b) {
  // stat follows symbolic links, so two spellings or a link to the same directory compare equal. A
  // directory that cannot be examined equals nothing, not even itself.
  struct stat a {};
  struct stat b {};
  return ::stat(host_a.c_str(), &a) == 0 && ::stat(host_b.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the stored main directory's drive is usable (mapped, inferred
// and then added to the installation's drive map, or no drive letter at
// all); otherwise false with `message` saying which variable to set.
bool MapMainDirectoryDrive(std::string_view stored_dir, Installation& installation,
                           std::string& message) {
  const std::optional<char> drive = DriveLetterOf(stored_dir);
  if (!drive) return true;
  const char letter = *drive;
  // An existing mapping wins over inference, even if it leads elsewhere; the caller's directory
  // comparison catches that.
  if (installation.drives().Root(letter)) return true;

  // Dropping two characters is within bounds, since a drive letter was found.
  if (auto root = InferDriveRoot(stored_dir.substr(2), installation.main_dir())) {
    installation.MapDrive(letter, std::move(*root));
    return true;
  }
  message = "The main directory " + std::string(stored_dir) + " (from SYSDAT2.DAT) is on drive " +
            letter + ":, which is not mapped to a host directory, and the current directory " +
            installation.main_dir() + " does not end in it.\nSet " + DriveVariable(letter) +
            " to the host directory that holds drive " + letter + ":.";
  return false;
}

}  // namespace

std::optional<std::string> CheckMainDirectoryIsCurrent(std::string_view stored_dir,
                                                       Installation& installation) {
  std::string message;
  // Must come before Resolve, which needs the drive this call may add.
  if (!MapMainDirectoryDrive(stored_dir, installation, message)) return message;
  const std::string& current = installation.main_dir();
  const dos::Resolved stored = installation.Resolve(stored_dir);
  if (stored.error == dos::Error::kNone && SameDirectory(stored.host, current)) return std::nullopt;

  const std::string stored_host = stored.error == dos::Error::kNone ? stored.host : "(no host path)";
  message = "The main directory " + std::string(stored_dir) + " (from SYSDAT2.DAT) is " +
            stored_host + " on this host, not the current directory " + current +
            "; nothing was changed.";
  if (const std::optional<char> drive = DriveLetterOf(stored_dir)) {
    const std::string variable = DriveVariable(*drive);
    const auto wanted_root = InferDriveRoot(stored_dir.substr(2), current);
    message += "\nSet " + variable +
               (wanted_root ? "=" + *wanted_root
                            : " to the host directory that holds drive " + std::string(1, *drive) +
                                  ": of this installation");
    if (const auto root = installation.drives().Root(*drive)) message += " (it is " + *root + ")";
    message += ", or run in " + stored_host + ".";
  } else {
    // Without a drive letter no variable can help, so changing directory is the only advice.
    message += "\nRun in " + stored_host + ".";
  }
  return message;
}

}  // namespace installation
