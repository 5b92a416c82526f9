/*
 * Checks a path in two stages and returns the first problem found. DosDirectoryProblem tests the
 * root and the total length, then cuts the rest at each backslash and hands the pieces to
 * NameProblem from left to right. At both levels an empty string means no problem, so the first
 * non-empty answer ends the walk.
 */
#include "dos/dos_names.h"

#include <cctype>
#include <cstring>

namespace dos {
namespace {

constexpr std::size_t kMaxBaseChars = 8;
constexpr std::size_t kMaxExtensionChars = 3;

// strchr also finds the terminating NUL, so '\0' is excluded first; the cast keeps bytes above
// 0x7F valid for isalnum.
bool AllowedInName(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         (c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

std::string Quoted(std::string_view name) {
  std::string quoted(1, '"');
  quoted.append(name);
  quoted.push_back('"');
  return quoted;
}

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "it has an empty name between two backslashes";
  if (name == "." || name == "..") return Quoted(name) + " is not a directory name";
  for (const char c : name) {
    if (c == '.' || AllowedInName(c)) continue;
    return Quoted(name) + " holds " +
           (c == ' ' ? std::string("a space") : "the character " + Quoted(std::string(1, c))) +
           ", which DOS does not allow in a name";
  }
  // Splitting at the first dot leaves a second one in the extension: "A.B.C" gives "A" and "B.C".
  // "NAME." gives an empty extension and passes.
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return Quoted(name) + " has more than one dot";
  if (base.empty()) return Quoted(name) + " has no name before its dot";
  if (base.size() > kMaxBaseChars || extension.size() > kMaxExtensionChars) {
    return Quoted(name) + " is longer than DOS allows (8 characters, 3 more after a dot)";
  }
  return {};
}

}  // namespace

std::string DosDirectoryProblem(std::string_view path) {
  const bool has_root = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                        path[1] == ':' && path[2] == '\\';
  if (!has_root) {
    return "it must start with a drive letter, a colon and a backslash (for example C:\\ORVBBS)";
  }
  if (path.size() > kMaxDosDirectoryChars) {
    return "it is longer than the " + std::to_string(kMaxDosDirectoryChars) +
           " characters DOS allows";
  }
  std::string_view names = path.substr(3);
  if (!names.empty() && names.back() == '\\') names.remove_suffix(1);
  while (!names.empty()) {
    const std::size_t separator = names.find('\\');
    const std::string problem = NameProblem(names.substr(0, separator));
    if (!problem.empty()) return problem;
    if (separator == std::string_view::npos) break;
    names.remove_prefix(separator + 1);
    // A backslash is still last after one trailing backslash was dropped, as in C:\A\\, so the
    // empty name is reported.
    if (names.empty()) return NameProblem(names);
  }
  return {};
}

}  // namespace dos
