// DOS path names on the host: drive letters, both separators, case-insensitive
// lookup of existing components, and the reverse mapping.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "dos/dos.h"
#include "dos/listing_cache.h"

namespace dos {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(path[0]));
}

// Splits on both separators, dropping empty components.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// One component of a path being resolved; `exists` tells whether the host
// path up to and including it exists, so lookups stop below the first
// missing component.
struct Component {
  std::string name;
  bool exists = true;
};

std::string JoinHost(const std::vector<Component>& parts) {
  if (parts.empty()) return "/";
  std::string host;
  for (const Component& part : parts) {
    host += '/';
    host += part.name;
  }
  return host;
}

bool PathExists(const std::string& host_path) {
  struct stat info {};
  return ::stat(host_path.c_str(), &info) == 0;
}

std::string HostChild(const std::string& host_dir, std::string_view name) {
  std::string path = host_dir == "/" ? "" : host_dir;
  path += '/';
  path += name;
  return path;
}

// The name under which `name` exists in host directory `dir`: as written,
// else in another letter case.
std::optional<std::string> ExistingName(const std::string& dir, const std::string& name) {
  if (PathExists(HostChild(dir, name))) return name;
  return FindIgnoringCase(dir, name);
}

// Host components of an absolute host directory, with "." and ".." applied.
std::vector<Component> HostComponents(std::string_view host_dir) {
  std::vector<Component> parts;
  for (std::string& name : SplitComponents(host_dir)) {
    if (name == ".") continue;
    if (name == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back({std::move(name), true});
  }
  return parts;
}

std::string Absolute(std::string_view host_path) {
  if (!host_path.empty() && host_path[0] == '/') return std::string(host_path);
  return CurrentDirectory() + "/" + std::string(host_path);
}

// Lexically normalised absolute form of a host path ("/a/b", "/").
std::string Normalised(std::string_view host_path) {
  return JoinHost(HostComponents(Absolute(host_path)));
}

// `path` relative to `root` when `root` contains it ("" for the root itself).
std::optional<std::string> Below(const std::string& root, const std::string& path) {
  if (root == "/") return path.substr(1);
  if (path == root) return std::string();
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/') {
    return path.substr(root.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

int DriveIndex(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

// A host path in normal form (absolute, no "." or "..", no doubled or
// trailing separator) whose directory exists as written needs only its last
// component looked up: one or two lookups instead of one per component, with
// the walk's result.
std::optional<std::string> QuickHostPath(std::string_view path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return std::nullopt;
  if (path.find('\\') != std::string_view::npos || path.find("//") != std::string_view::npos) {
    return std::nullopt;
  }
  for (const std::string& name : SplitComponents(path)) {
    if (name == "." || name == "..") return std::nullopt;
  }
  std::string host(path);
  if (PathExists(host)) return host;
  const std::size_t slash = host.rfind('/');
  const std::string dir = slash == 0 ? "/" : host.substr(0, slash);
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  const std::string name = host.substr(slash + 1);
  return HostChild(dir, FindIgnoringCase(dir, name).value_or(name));
}

}  // namespace

DriveMap DriveMap::FromEnvironment() {
  DriveMap drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("ORVBBS_DRIVE_") + letter;
    if (const char* value = std::getenv(variable.c_str())) drives.roots_[letter - 'A'] = value;
  }
  return drives;
}

std::optional<std::string> DriveMap::Root(char letter) const {
  const int index = DriveIndex(letter);
  if (index < 0 || roots_[index].empty()) return std::nullopt;
  return roots_[index];
}

void DriveMap::Map(char letter, std::string host_dir) {
  if (const int index = DriveIndex(letter); index >= 0) roots_[index] = std::move(host_dir);
}

std::string CurrentDirectory() {
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return ".";
  return current.string();
}

Resolved ResolvePath(std::string_view dos_path) {
  return ResolvePath(dos_path, DriveMap::FromEnvironment());
}

Resolved ResolvePath(std::string_view dos_path, const DriveMap& drives) {
  Resolved result;
  if (dos_path.empty()) {
    result.error = Error::kNotFound;
    return result;
  }
  if (std::optional<std::string> quick = QuickHostPath(dos_path)) {
    result.host = std::move(*quick);
    return result;
  }

  // The base the path starts from, and how far ".." may climb: a drive's
  // root is the top of that drive, as on DOS.
  std::vector<Component> parts;
  std::size_t floor = 0;
  std::string_view rest = dos_path;
  if (HasDriveLetter(dos_path)) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    const std::optional<std::string> root = drives.Root(letter);
    if (!root) {
      result.error = Error::kBadDrive;
      result.message = std::string("Drive ") + letter +
                       ": is not mapped to a host directory; set ORVBBS_DRIVE_" + letter +
                       " to the directory that holds it";
      return result;
    }
    parts = HostComponents(Absolute(*root));
    floor = parts.size();
    rest.remove_prefix(2);
  } else if (!IsSeparator(dos_path[0])) {
    parts = HostComponents(CurrentDirectory());
  }

  for (std::string& name : SplitComponents(rest)) {
    if (name == ".") continue;
    if (name == "..") {
      if (parts.size() > floor) parts.pop_back();
      continue;
    }
    const bool parent_exists = parts.empty() || parts.back().exists;
    if (!parent_exists) {
      parts.push_back({std::move(name), false});
      continue;
    }
    if (std::optional<std::string> found = ExistingName(JoinHost(parts), name)) {
      parts.push_back({std::move(*found), true});
    } else {
      parts.push_back({std::move(name), false});
    }
  }
  result.host = JoinHost(parts);
  return result;
}

std::string ResolveEntry(const std::string& host_dir, std::string_view name) {
  const std::string as_written(name);
  return HostChild(host_dir, ExistingName(host_dir, as_written).value_or(as_written));
}

std::optional<std::string> DosPathOf(std::string_view host_path) {
  // Both the path and the drive roots are compared as written and with
  // symbolic links resolved, so that a root given through a link still
  // contains the directory the system reports as current.
  std::vector<std::string> paths{Normalised(host_path)};
  if (std::optional<std::string> real = RealPath(paths[0]); real && *real != paths[0]) {
    paths.push_back(*real);
  }

  const DriveMap drives = DriveMap::FromEnvironment();
  std::optional<std::string> best;
  std::size_t best_root_size = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> root = drives.Root(letter);
    if (!root) continue;
    std::vector<std::string> roots{Normalised(*root)};
    if (std::optional<std::string> real = RealPath(roots[0]); real && *real != roots[0]) {
      roots.push_back(*real);
    }
    for (const std::string& candidate_root : roots) {
      for (const std::string& path : paths) {
        const std::optional<std::string> below = Below(candidate_root, path);
        if (!below || (best && candidate_root.size() <= best_root_size)) continue;
        std::string dos = std::string(1, letter) + ":\\";
        for (const char c : *below) dos += (c == '/') ? '\\' : c;
        best = std::move(dos);
        best_root_size = candidate_root.size();
      }
    }
  }
  return best;
}

}  // namespace dos
