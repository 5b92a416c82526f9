// UP33TO40: brings the data files of a release 3.3 installation to release
// 4.0: the user records gain their alias, ALIAS.IDX is made, the message base
// gets 256-byte conference records and LZSS texts, USERS.SUP gathers the old
// per-conference and per-area user files, and the file lists are re-flowed.
// Run from the main BBS directory; works on MWORK.
//
// Every new file is written beside the old one and takes its name only when
// complete; a step that cannot finish keeps the old files, reports why, and
// the run ends with status 1.

#include <cstdio>
#include <string>
#include <vector>

#include "common/data_version.h"
#include "common/files.h"
#include "common/screen_frame.h"
#include "dos/command_line.h"
#include "dos/dos.h"
#include "steps.h"

namespace {

constexpr const char* kUsage =
    "Usage: up33to40\n"
    "Converts the data files of an OrvBBS 3.3 installation to release 4.0:\n"
    "users, alias index, message base, supplemental user file and file lists.\n"
    "Run it in the main BBS directory; it works on the files in MWORK.\n"
    "Exit status 0 when everything was converted, 1 when a problem was reported.\n";

constexpr dos::ProgramInfo kProgram{"up33to40", "5.0", kUsage};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  dos::CheckCommandLine(args, kProgram);
  convert::ScreenFrame screen("UP33TO40 - OrvBBS (R) 3.3 To 4.0 Conversion Program",
                              "Users, message base, supplemental data and file lists");
  convert::Progress& progress = screen.progress();

  const std::string bbs_dir = dos::CurrentDirectory();
  std::printf("%s\n", dos::RunHeading(kProgram, args, bbs_dir).c_str());
  const std::string mwork = convert::PathIn(bbs_dir, "MWORK");
  const auto version = convert::ReadDataVersion(bbs_dir);
  if (convert::IsNewerRelease(version, 3)) {
    progress.Report("SYSDAT1.DAT gives data version %d.%d: these are not release 3.3 files;"
                    " nothing converted.\n",
                    version->major, version->minor);
  } else {
    const up33to40::UserStep users = up33to40::ConvertUsers(mwork, progress);
    if (users.converted) up33to40::CreateAliasIndex(mwork, progress);
    const auto conferences = up33to40::ConvertMessageBase(mwork, progress);
    up33to40::CreateSupplementalFile(mwork, users.users, conferences, progress);
    up33to40::ConvertFileLists(mwork, progress);
  }
  screen.Finish();
  return progress.Failed() ? 1 : 0;
}
