/*
 * Settles the two names of an installation, a host path and a DOS path, and creates its
 * directories. PrepareInstallation finds and checks the DOS name before it creates anything on
 * disk. HostFile and DosFile then build the host and DOS names of one file from that stored pair.
 */
#include "installation.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "dos/dos.h"
#include "sample_error.h"

namespace fs = std::filesystem;

namespace {

// SYSDAT2.DAT holds the main directory and its backslash in 80 characters.
constexpr std::size_t kMaxDosDirChars = 79;

// Folds "." and ".." as text alone, so the directory need not exist yet and symbolic links stay as
// given. Trailing slashes go because HostFile adds its own; the size test keeps "/" itself.
std::string HostDirOf(const std::string& dir) {
  std::string host = fs::absolute(fs::path(dir)).lexically_normal().string();
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

// Tries the path as given, then with symbolic links resolved, so a directory reached through a
// link can still match a mapped drive. Empty when neither form has a DOS name.
std::optional<std::string> DosNameOf(const std::string& host_dir) {
  if (auto dos_dir = dos::DosPathOf(host_dir)) return dos_dir;
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(host_dir, ec);
  if (!ec && canonical.string() != host_dir) return dos::DosPathOf(canonical.string());
  return std::nullopt;
}

void Upcase(std::string& text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
}

void MakeDirectories(const std::string& host_dir) {
  std::error_code ec;
  fs::create_directories(host_dir, ec);
  if (ec || !fs::is_directory(host_dir))
    throw SampleError("cannot create directory " + host_dir + ": " + ec.message());
}

}  // namespace

std::string Installation::HostFile(std::string_view subdir, std::string_view name) const {
  std::string path = host_dir;
  if (!subdir.empty()) path.append("/").append(subdir);
  path.append("/").append(name);
  const dos::Resolved resolved = dos::ResolvePath(path);
  // A path that does not resolve is returned as built, and opening it then reports the failure.
  return resolved.error == dos::Error::kNone ? resolved.host : path;
}

std::string Installation::DosFile(std::string_view subdir, std::string_view name) const {
  std::string path = dos_dir;
  if (!subdir.empty()) path.append("\\").append(subdir);
  path.append("\\").append(name);
  return path;
}

Installation PrepareInstallation(const std::string& dir) {
  Installation installation;
  installation.host_dir = HostDirOf(dir);
  const std::optional<std::string> dos_dir = DosNameOf(installation.host_dir);
  if (!dos_dir) {
    const std::string parent = fs::path(installation.host_dir).parent_path().string();
    throw SampleError(installation.host_dir +
                      " lies on no mapped DOS drive: set ORVBBS_DRIVE_C to a directory "
                      "that contains it (e.g. ORVBBS_DRIVE_C=" + parent + ")");
  }
  installation.dos_dir = *dos_dir;
  Upcase(installation.dos_dir);
  // DosFile puts a backslash before each part, so a drive root "C:\" is kept as "C:".
  while (!installation.dos_dir.empty() && installation.dos_dir.back() == '\\')
    installation.dos_dir.pop_back();
  if (installation.dos_dir.size() > kMaxDosDirChars)
    throw SampleError("the DOS path " + installation.dos_dir + " is longer than the " +
                      std::to_string(kMaxDosDirChars) +
                      " characters SYSDAT2.DAT holds; choose a shorter directory");

  MakeDirectories(installation.host_dir);
  for (std::string_view subdir : kSubdirectories) {
    // Passing the subdirectory as the file name finds an existing "files" too, so no second
    // "FILES" is made beside it.
    const std::string path = installation.HostFile("", subdir);
    if (!fs::is_directory(path)) MakeDirectories(path);
  }
  return installation;
}

std::string PrepareDirectory(const std::string& dir) {
  const std::string host_dir = HostDirOf(dir);
  MakeDirectories(host_dir);
  return host_dir;
}
