/*
 * Runs a loop that shows the installation directories, waits for a key and acts on it, until the
 * user starts or aborts. Each pass first works out where the DOS main directory lands on the host;
 * the result is either a host path or a message, and a message blocks Enter. Editing changes the
 * caller's InstallPaths directly, so the paths chosen here are what the caller finds there
 * afterwards.
 */
#include "directory_screen.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "dos/run_report.h"
#include "dos/dos_names.h"
#include "field_editor.h"

namespace {

constexpr int kFrameSingleShadow = kUIFrameSingle | kUIShadow;
constexpr int kDirectoryWidth = 30;

// Where the main directory goes on the host, or why it cannot go anywhere.
struct HostTarget {
  std::string host_dir;   // valid when problem is empty
  std::string problem;    // two lines for the screen, '\n' between them
};

// The tests go from the path's form to its drive and then to the drive's host directory, and the
// first one that fails supplies the message. Nothing is created here.
HostTarget HostTargetOf(const std::string& main_dir) {
  if (const std::string problem = dos::DosDirectoryProblem(main_dir); !problem.empty()) {
    return {{}, "The main BBS directory is not a valid DOS path:\n" + problem +
                    ".\nPress F10 to edit it."};
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(main_dir[0])));
  const dos::Resolved resolved = dos::ResolvePath(main_dir);
  if (resolved.error == dos::Error::kBadDrive) {
    return {{}, std::string("Drive ") + letter + ": is not mapped to a host directory.\n" +
                    "Set ORVBBS_DRIVE_" + letter + " to the host directory of drive " +
                    letter + ": to install."};
  }
  if (resolved.error != dos::Error::kNone) {
    return {{}, "The main BBS directory cannot be used on this host.\nPress F10 to edit it."};
  }
  // The root is tested, not the main directory, which may not exist yet: for C:\ORVBBS this looks
  // at C:\.
  const std::string drive_root = std::string(1, letter) + ":\\";
  if (!dos::IsDirectory(drive_root)) {
    return {{}, std::string("Drive ") + letter + ": is mapped to " +
                    dos::ResolvePath(drive_root).host + ", which is not a directory.\n" +
                    "Set ORVBBS_DRIVE_" + letter + " to an existing host directory to install."};
  }
  return {resolved.host, {}};
}

void ShowDirectories(UIWindow* window, const InstallPaths& paths, const HostTarget& target) {
  UIWinClear(window);
  UIWinPrintf(window, "Main BBS Directory......: %s\n", paths.main_dir.c_str());
  UIWinPrintf(window, "Main Work Directory.....: %s\n", paths.work_dir.c_str());
  UIWinPrintf(window, "Node Work Directory.....: %s\n", paths.node_dir.c_str());
  UIWinPrintf(window, "Display Directory.......: %s\n", paths.display_dir.c_str());
  UIWinPrintf(window, "Transfer Directory......: %s\n", paths.transfer_dir.c_str());
  UIWinPrintf(window, "Temporary Work Directory: %s\n", paths.temp_dir.c_str());
  UIWinPrintf(window, "\n");
  if (target.problem.empty()) {
    UIWinPrintf(window, "Host directory..........: %s\n", target.host_dir.c_str());
  } else {
    UIWinPrintf(window, "%s\n", target.problem.c_str());
  }
  UICenter(24, 40, "F10 - Edit Main BBS Directory  ESC - Abort  ENTER - Start Installation");
}

// The main directory editor: a 30-column field in a dialog; Enter takes the
// text (upper case, without a trailing backslash), Esc or an empty field
// keeps the directory as it was.
void EditMainDirectory(UIWindow* main_window, InstallPaths& paths) {
  UIWinClear(main_window);
  UIWindow* dialog = UIWinOpen(14, 13, 16, 67, UIMenuHighlight, kFrameSingleShadow);
  UIWinPrintf(dialog, "Main BBS Directory:");
  // Editing works on a copy, so leaving with Esc needs no undo.
  std::string text = paths.main_dir;
  // EditField returns on any key it does not use itself. Keys other than Enter and Esc, such as
  // F10, just start it again with the text typed so far.
  for (int key = 0; key != kKeyEnter;) {
    key = EditField(FieldMode::kEdit, 15, 34, kDirectoryWidth, text);
    if (key == kKeyEsc) {
      UIWinClose(dialog);
      return;
    }
  }
  UIWinClose(dialog);
  if (text.empty()) return;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // SetMain appends names such as "\MWORK", so "C:\BBS\" has to become "C:\BBS" or the paths would
  // hold a double backslash.
  if (text.back() == '\\') text.pop_back();
  // Going through SetMain keeps the five subdirectories in step with the new main directory.
  paths.SetMain(text);
}

// Asks before installing over an existing main directory (or a file of that
// name). True for Enter or Y, false for N; other keys are ignored.
bool ConfirmExistingDirectory() {
  UIWindow* dialog = UIWinOpen(14, 13, 16, 66, UIMenuHighlight, kFrameSingleShadow);
  UIWinPrintf(dialog, "Main BBS Directory Already Exists!  Continue (Y/n)?");
  UICursorOn();
  int key = 0;
  do {
    key = UIGetKey();
    // Codes from 256 up are not characters, and toupper is only defined for unsigned char values
    // and EOF.
    if (key < 256) key = std::toupper(key);
  } while (key != kKeyEnter && key != 'Y' && key != 'N');
  UIWinClose(dialog);
  UICursorOff();
  return key != 'N';
}

}  // namespace

DirectoryChoice RunDirectoryScreen(UIWindow* main_window, InstallPaths& paths) {
  for (;;) {
    // Worked out anew on each pass, since F10 may have changed the main directory.
    const HostTarget target = HostTargetOf(paths.main_dir);
    ShowDirectories(main_window, paths, target);
    const int key = UIGetKey();
    if (key == kKeyEsc) return DirectoryChoice::kAbort;
    if (key == kKeyF10) {
      EditMainDirectory(main_window, paths);
      continue;
    }
    if (key != kKeyEnter) continue;
    if (!target.problem.empty()) {
      if (UIHeadless()) dos::ReportConverted(stderr, target.problem + "\n");
      continue;
    }
    UIWinClear(main_window);
    // The question is asked only when something of that name exists. After N the loop goes round
    // and ShowDirectories fills the window cleared above again.
    if (!dos::Exists(paths.main_dir) || ConfirmExistingDirectory()) {
      return DirectoryChoice::kInstall;
    }
  }
}
