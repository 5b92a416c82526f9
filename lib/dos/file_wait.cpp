/*
 * Turns the state of a wait for a busy file into an English line, which ReportFileWait prints on
 * stderr before handing the same wait to a screen, if one is registered. The wording comes from
 * FileWaitLine, while FileNameOf and OpenRequest prepare the file and request texts that go into
 * it. The registered display is the one piece of state kept between calls.
 */
#include "dos/file_wait.h"

#include <cstdio>
#include <string_view>

#include "dos/dos.h"
#include "dos/run_report.h"

namespace dos {
namespace {

FileWaitDisplay display = nullptr;

std::string Duration(int waited_ms) {
  char text[32];
  // From ten seconds up, whole seconds rounded to the nearest: 10499 gives "10 s", 10500 gives "11
  // s". Shorter waits keep a tenth, so 2500 gives "2.5 s".
  if (waited_ms >= 10000) {
    std::snprintf(text, sizeof text, "%d s", (waited_ms + 500) / 1000);
  } else {
    std::snprintf(text, sizeof text, "%.1f s", waited_ms / 1000.0);
  }
  return text;
}

}  // namespace

std::string FileWaitLine(const FileWait& wait) {
  switch (wait.stage) {
    case FileWaitStage::kWaiting:
      return "Waiting for " + wait.file + " (in use by another program)...";
    case FileWaitStage::kGaveUp:
      return "Gave up waiting for " + wait.file + " after " + Duration(wait.waited_ms) +
             ": in use by another program (refused: " + wait.request + ").";
    case FileWaitStage::kInterrupted:
      return "Stopped waiting for " + wait.file + " after " + Duration(wait.waited_ms) +
             ": interrupted.";
    case FileWaitStage::kGranted:
      break;
  }
  return {};
}

std::string FileNameOf(std::string_view path) {
  // The colon counts as a separator, so "C:M0003.PTR" yields "M0003.PTR"; a path ending in a
  // separator yields an empty name.
  const std::size_t separator = path.find_last_of("\\/:");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string OpenRequest(const char* mode, int share) {
  const std::string_view fopen_mode(mode);
  std::string request = "open for ";
  // The plus may stand anywhere, as in "r+b" or "rb+", so it is looked for before the first letter
  // decides.
  if (fopen_mode.find('+') != std::string_view::npos) {
    request += "reading and writing";
  } else {
    request += fopen_mode.starts_with('r') ? "reading" : "writing";
  }
  switch (share & 0x70) {
    case kDenyAll: return request + ", deny all";
    case kDenyWrite: return request + ", deny write";
    case kDenyRead: return request + ", deny read";
    case kDenyNone: return request + ", deny none";
    default: return request + ", compatibility mode";
  }
}

void SetFileWaitDisplay(FileWaitDisplay new_display) { display = new_display; }

void ReportFileWait(const FileWait& wait) {
  const std::string line = FileWaitLine(wait);
  if (!line.empty()) ReportConverted(stderr, line + "\n");
  // Called for kGranted too, though its line is empty, because the screen has to take its notice
  // away.
  if (display != nullptr) display(wait);
}

}  // namespace dos
