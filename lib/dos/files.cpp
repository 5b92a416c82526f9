// Directory search with DOS wildcards and the small file operations.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "dos/dos.h"
#include "dos/host_error.h"
#include "dos/listing_cache.h"

namespace dos {
namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// One part (name or extension) of an 8.3 match. '?' matches one character or
// the blank padding after the end of the name; '*' matches the rest of the
// part; anything after '*' in the same part is ignored, as DOS ignores it.
bool PartMatches(std::string_view pattern, std::string_view name) {
  std::size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < name.size()) ++i;
      continue;
    }
    if (i >= name.size() || Upper(name[i]) != Upper(p)) return false;
    ++i;
  }
  return i == name.size();
}

// Splits at the last dot: ("README", ""), ("welcome", "bbs").
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<struct stat> HostStat(std::string_view dos_path) {
  const Resolved resolved = ResolvePath(dos_path);
  if (resolved.error != Error::kNone) return std::nullopt;
  struct stat info {};
  if (::stat(resolved.host.c_str(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  const auto [pattern_base, pattern_ext] = SplitExtension(pattern);
  const auto [name_base, name_ext] = SplitExtension(name);
  return PartMatches(pattern_base, name_base) && PartMatches(pattern_ext, name_ext);
}

std::vector<std::string> FindFiles(std::string_view dos_dir, std::string_view pattern,
                                   bool include_dirs) {
  std::vector<std::string> names;
  const Resolved dir = ResolvePath(dos_dir.empty() ? std::string_view(".") : dos_dir);
  if (dir.error != Error::kNone) return names;
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.host.c_str()), ::closedir);
  if (!stream) return names;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
    // The entry's type as the directory tells it; links and file systems
    // that do not tell are asked.
    bool file = entry->d_type == DT_REG;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(stream.get()), entry->d_name, &info, 0) != 0) continue;
      file = S_ISREG(info.st_mode);
      directory = S_ISDIR(info.st_mode);
    }
    if (file || (include_dirs && directory)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(std::string_view dos_path) { return HostStat(dos_path).has_value(); }

bool IsDirectory(std::string_view dos_path) {
  const std::optional<struct stat> info = HostStat(dos_path);
  return info && S_ISDIR(info->st_mode);
}

Error MakeDirectory(std::string_view dos_path) {
  const Resolved resolved = ResolvePath(dos_path);
  if (resolved.error != Error::kNone) return resolved.error;
  if (ChangeEntries({}, resolved.host, [&] { return ::mkdir(resolved.host.c_str(), 0777) == 0; })) {
    return Error::kNone;
  }
  return ErrorFromErrno(errno);
}

std::int64_t FileLength(std::string_view dos_path) {
  const std::optional<struct stat> info = HostStat(dos_path);
  if (!info || !S_ISREG(info->st_mode)) return -1;
  return static_cast<std::int64_t>(info->st_size);
}

}  // namespace dos
