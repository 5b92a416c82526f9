// UP4XTO50: brings the data files of a release 4.x installation to release
// 5.0: the data version in SYSDAT1.DAT, message headers widened by the
// attachment field, file-area records widened to 1280 bytes, and node 1's
// four menus with their doubled first field. Run from the main BBS directory.
//
// Files already stamped 5.0 are left alone (running it twice is running it
// once). Every new file is written beside the old one and takes its name only
// when complete; a problem keeps the old file, is reported, and the run ends
// with status 1. The version is stamped only after the message headers and
// file areas are all converted; a problem there leaves it at 4.x and the
// menus untouched, and a new run skips the conferences already widened.

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "common/conference_files.h"
#include "common/data_version.h"
#include "common/files.h"
#include "common/header_layout.h"
#include "common/screen_frame.h"
#include "data/records.h"
#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/dostext.h"
#include "menu.h"

namespace {

constexpr const char* kUsage =
    "Usage: up4xto50\n"
    "Converts the data files of an OrvBBS 4.x installation to release 5.0:\n"
    "data version, message headers, file areas and node 1's menus.\n"
    "Run it in the main BBS directory. Files already at release 5.0 are left alone.\n"
    "Exit status 0 when everything was converted, 1 when a problem was reported.\n";

using convert::PathIn;
using convert::Progress;

constexpr std::size_t kAttachedBytes = kMessPtrSize - kMessPtr30Size;
constexpr std::size_t kAreaExtensionBytes = kFareaSize - kFareaOldSize;
constexpr std::size_t kMenuLineChars = 255;

// Step 1. SYSDAT1.DAT is read here; its data version words become 5 and 0
// (StampRelease50) only once the message headers and file areas are all
// converted, so that a run stopped by a problem leaves the 4.x version and a
// new run finishes the conversion instead of finding it done.
enum class SystemRecord {
  kMissing,  // no SYSDAT1.DAT: nothing to stamp
  kReady,
  kProblem,  // there, but not readable and writable: nothing is converted
};

SystemRecord CheckSystemRecord(const std::string& path, Progress& progress) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) {
    if (errno == ENOENT) return SystemRecord::kMissing;
    progress.Report("Cannot open SYSDAT1.DAT for writing: %s; nothing converted.\n\n",
                    convert::SystemErrorText().c_str());
    return SystemRecord::kProblem;
  }
  progress.Print("1. Converting SYSDAT1.DAT.\n");
  sysdat1 record{};
  const bool read = std::fread(&record, sizeof record, 1, file) == 1;
  std::fclose(file);
  if (!read) {
    progress.Report("    Cannot read SYSDAT1.DAT whole; nothing converted.\n\n");
    return SystemRecord::kProblem;
  }
  progress.Print("\n");
  return SystemRecord::kReady;
}

// The data version words become 5 and 0, in place; every other byte stays.
bool StampRelease50(const std::string& path, Progress& progress) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  sysdat1 record{};
  bool written = file != nullptr && std::fread(&record, sizeof record, 1, file) == 1;
  if (written) {
    record.version_major = 5;
    record.version_minor = 0;
    written = std::fseek(file, 0, SEEK_SET) == 0 &&
              std::fwrite(&record, sizeof record, 1, file) == 1 && std::fflush(file) == 0 &&
              fsync(fileno(file)) == 0;
  }
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    progress.Report("Cannot write SYSDAT1.DAT: %s.\n", convert::SystemErrorText().c_str());
  }
  return written;
}

// Step 2, one conference: 158-byte headers to 239 bytes; false when it stopped.
bool ConvertConference(const std::string& mwork, std::int64_t conference, Progress& progress) {
  convert::ConferenceFiles files(mwork, conference, progress);
  if (!files.OpenHeaders()) {
    progress.Print("        Empty message conference.\n");
    return true;
  }
  switch (convert::DetectHeaderLayout(files.ptr().Length(), convert::IndexLength(mwork, conference),
                                     kMessPtr30Size, kMessPtrSize)) {
    case convert::HeaderLayout::kInput: break;
    case convert::HeaderLayout::kConverted:
      progress.Print("        Already in the 5.0 layout.\n");
      return true;
    case convert::HeaderLayout::kUnknown:
      return files.Stop(files.PtrName() + " is not in the 4.x layout (not whole 158-byte headers)");
  }
  if (!files.CreateNewHeaders()) return false;
  const std::int64_t headers = files.ptr().Length() / static_cast<std::int64_t>(kMessPtr30Size);
  if (headers == 0) {
    progress.Print("        Empty message conference.\n");
    files.CloseEmpty();
    return true;
  }
  for (std::int64_t j = 1; j <= headers; ++j) {
    progress.Print("        Converting %" PRId64 " of %" PRId64 " message pointers.\r", j, headers);
    messptr header{};
    if (!files.ptr().Read(&header, kMessPtr30Size)) return files.ReadFailed(files.PtrName());
    if (!files.pbr().Write(&header, sizeof header)) return files.WriteFailed(files.pbr());
  }
  if (!files.Replace()) return false;
  progress.Print("\n");
  return true;
}

// Step 2: every conference's header file; false when a conference stopped.
bool ConvertMessageHeaders(const std::string& mwork, Progress& progress) {
  convert::InputFile mconf;
  if (!mconf.Open(PathIn(mwork, "MCONF.DAT"))) return true;
  const std::int64_t conferences = mconf.Length() / static_cast<std::int64_t>(kMessConfSize);
  mconf.Close();
  progress.Print("2. Converting message base.\n");
  for (std::int64_t i = 1; i <= conferences; ++i) {
    progress.Print("    Converting %" PRId64 " of %" PRId64 " message conferences.\n", i,
                   conferences);
    if (!ConvertConference(mwork, i, progress)) {
      progress.Print("\n");
      return false;
    }
  }
  progress.Print("\n");
  return true;
}

// Step 3: every file-area record gains 768 zero bytes; false when FAREA.DAT
// could not be replaced.
bool ConvertFileAreas(const std::string& mwork, Progress& progress) {
  const std::string dat_path = PathIn(mwork, "FAREA.DAT");
  const std::string bak_path = PathIn(mwork, "FAREA.BAK");
  convert::InputFile old_areas;
  if (!old_areas.Open(dat_path)) return true;
  if (old_areas.Length() % kFareaOldSize != 0) {
    progress.Report("3. FAREA.DAT is not in the 4.x layout (%" PRId64
                    " bytes, not whole 512-byte records); file areas not converted.\n\n",
                    old_areas.Length());
    return false;
  }
  convert::OutputFile widened;
  if (!widened.Create(bak_path)) {
    progress.Report("3. Cannot create %s: %s; file areas not converted.\n\n", bak_path.c_str(),
                    widened.ErrorText().c_str());
    return false;
  }
  const std::int64_t areas = old_areas.Length() / static_cast<std::int64_t>(kFareaOldSize);
  progress.Print("3. Converting file areas.\n");
  for (std::int64_t k = 1; k <= areas; ++k) {
    farea area{};
    if (!old_areas.Read(&area, kFareaOldSize)) {
      widened.Discard();
      progress.Report("    Cannot read FAREA.DAT whole; it is left as it was.\n\n");
      return false;
    }
    progress.Print("    Converting %" PRId64 " of %" PRId64 " file areas.\n", k, areas);
    widened.Write(&area, sizeof area);
  }
  old_areas.Close();
  if (!widened.Commit() || !convert::ReplaceFile(bak_path, dat_path)) {
    progress.Report("    Cannot write %s: %s; FAREA.DAT is left as it was.\n\n", bak_path.c_str(),
                    widened.ErrorText().c_str());
    widened.Discard();
    return false;
  }
  progress.Print("\n");
  return true;
}

// Step 4, one menu: written whole as NAME.BAK, which then takes the menu's name.
void ConvertMenu(const std::string& nwork, const char* name, Progress& progress) {
  const std::string menu_path = PathIn(nwork, std::string(name) + ".MNU");
  const std::string bak_path = PathIn(nwork, std::string(name) + ".BAK");
  dos::TextReader menu;
  if (!menu.Open(menu_path)) return;
  dos::TextWriter converted;
  if (!converted.Create(bak_path)) {
    progress.Report("    Cannot create %s: %s; %s.MNU is left as it was.\n", bak_path.c_str(),
                    converted.ErrorText().c_str(), name);
    return;
  }
  progress.Print("    Converting %s.MNU.\n", name);
  std::string line;
  bool first = true;
  while (menu.ReadLine(line, kMenuLineChars)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (first) {
      converted.Write(line);
      converted.Write("\n");
      first = false;
    } else if (const auto entry = up4xto50::ConvertMenuEntry(line)) {
      converted.Write(*entry);
      converted.Write("\n");
    }
  }
  if (menu.Failed()) {
    converted.Abandon();
    progress.Report("    Cannot read %s.MNU whole; it is left as it was.\n", name);
    return;
  }
  menu.Close();
  if (!converted.Commit() || !convert::ReplaceFile(bak_path, menu_path)) {
    progress.Report("    Cannot write %s: %s; %s.MNU is left as it was.\n", bak_path.c_str(),
                    converted.ErrorText().c_str(), name);
    convert::RemoveFile(bak_path);
  }
}

// Step 4: node 1's menus.
void ConvertMenus(const std::string& nwork, Progress& progress) {
  progress.Print("4. Converting node 1's MNU files.\n");
  for (const char* name : {"MAIN", "MESSAGE", "FILES", "SYSOP"}) ConvertMenu(nwork, name, progress);
  progress.Print("\n");
}

constexpr dos::ProgramInfo kProgram{"up4xto50", "5.0", kUsage};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  dos::CheckCommandLine(args, kProgram);
  convert::ScreenFrame screen("UP4XTO50 - OrvBBS (R) 4.X To 5.0 Conversion Program",
                              "System record, message headers, file areas and menus");
  Progress& progress = screen.progress();

  const std::string bbs_dir = dos::CurrentDirectory();
  std::printf("%s\n", dos::RunHeading(kProgram, args, bbs_dir).c_str());
  const std::string mwork = PathIn(bbs_dir, "MWORK");
  const std::string nwork = PathIn(bbs_dir, "NWORK");
  const std::string sysdat_path = PathIn(bbs_dir, "SYSDAT1.DAT");
  const auto version = convert::ReadDataVersion(bbs_dir);
  if (version && version->major == 5 && version->minor == 0) {
    progress.Print("The data files are already at release 5.0 (SYSDAT1.DAT);\n"
                   "nothing was changed.\n\n");
  } else if (const SystemRecord system = CheckSystemRecord(sysdat_path, progress);
             system != SystemRecord::kProblem) {
    const bool converted =
        ConvertMessageHeaders(mwork, progress) && ConvertFileAreas(mwork, progress);
    if (converted && (system == SystemRecord::kMissing || StampRelease50(sysdat_path, progress))) {
      ConvertMenus(nwork, progress);
    } else {
      progress.Report("The later steps did not run and SYSDAT1.DAT keeps its data version:\n"
                      "run UP4XTO50 again once the problem above is solved.\n\n");
    }
  }
  screen.Finish();
  return progress.Failed() ? 1 : 0;
}
