#include "common/main_directory.h"

#include <cctype>
#include <filesystem>

#include "common/files.h"
#include "data/records.h"
#include "data/text.h"
#include "dos/dos.h"

namespace convert {

bool MainDirectoryIsHere(const std::string& bbs_dir, Progress& progress) {
  InputFile file;
  sysdat2 record{};
  if (!file.Open(PathIn(bbs_dir, "SYSDAT2.DAT"))) return true;
  if (!file.Read(&record, sizeof record)) {
    progress.Report("Cannot read SYSDAT2.DAT whole; nothing was changed.\n");
    return false;
  }
  const std::string stored(TextOf(record.maindir));
  if (stored.empty()) return true;
  const dos::Resolved resolved = dos::ResolvePath(stored);
  std::error_code error;
  if (resolved.error == dos::Error::kNone &&
      std::filesystem::equivalent(resolved.host, bbs_dir, error)) {
    return true;
  }
  const bool has_drive = stored.size() >= 2 && stored[1] == ':';
  const std::string variable =
      has_drive ? std::string("ORVBBS_DRIVE_") +
                      static_cast<char>(std::toupper(static_cast<unsigned char>(stored[0])))
                : std::string("ORVBBS_DRIVE_C");
  const std::string there =
      resolved.error == dos::Error::kNone ? resolved.host : std::string("no host directory");
  progress.Report("SYSDAT2.DAT names the main directory %s, which is %s on this host, not %s,"
                  " where this program runs; set %s so that %s is this directory. Nothing was"
                  " changed.\n",
                  stored.c_str(), there.c_str(), bbs_dir.c_str(), variable.c_str(),
                  stored.c_str());
  return false;
}

}  // namespace convert
