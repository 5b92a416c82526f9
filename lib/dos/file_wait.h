// Waiting for a file another process holds. The shared-file layer retries a
// refused open or lock for up to a minute; so that nobody takes that for a
// hang, a wait that lasts beyond a second is announced, and a wait that ends
// without the file says how long it lasted.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dos {

enum class FileWaitStage {
  kWaiting,  // refused for a second now; still retrying
  kGranted,  // got it after an announced wait
  kGaveUp,   // refused to the last attempt
  kInterrupted,  // an announced wait cut short by Ctrl-C, SIGTERM or SIGHUP
};

struct FileWait {
  std::string file;     // the file's name, e.g. "M0003.PTR"
  std::string request;  // what was refused: "open for reading, deny write", "record lock"
  int waited_ms = 0;
  FileWaitStage stage = FileWaitStage::kWaiting;
};

// "Waiting for M0003.PTR (in use by another program)...", "Gave up waiting
// for M0003.PTR after 60 s: in use by another program (refused: open for
// reading, deny write)." and "Stopped waiting for M0003.PTR after 2.5 s:
// interrupted."; empty for kGranted.
std::string FileWaitLine(const FileWait& wait);

// A screen that shows waits while it owns the terminal (every stage is
// passed on, so that it can take the notice away again); nullptr for none.
using FileWaitDisplay = void (*)(const FileWait& wait);
void SetFileWaitDisplay(FileWaitDisplay display);

// The name of a path's last component, as the wait messages name a file.
std::string FileNameOf(std::string_view path);

// "open for reading and writing, deny write" for an fopen mode and a DOS
// sharing mode.
std::string OpenRequest(const char* mode, int share);

// Writes the line of `wait` on stderr and passes it to the display.
void ReportFileWait(const FileWait& wait);

// Follows one retried operation: Refused() after each refusal announces the
// wait once it has lasted a second, Granted() ends an announced wait,
// GaveUp() reports the end of a wait that failed and Interrupted() ends an
// announced wait that an interruption cut short. The file's name is asked
// for only when something is reported.
template <typename NameOf>
class FileWaitWatch {
 public:
  FileWaitWatch(NameOf name_of, std::string request)
      : name_of_(name_of), request_(std::move(request)) {}
  void Refused(int waited_ms) {
    waited_ms_ = waited_ms;
    if (!announced_ && waited_ms >= kAnnounceAfterMs) {
      announced_ = true;
      Report(FileWaitStage::kWaiting);
    }
  }
  void Granted() const {
    if (announced_) Report(FileWaitStage::kGranted);
  }
  void GaveUp() const { Report(FileWaitStage::kGaveUp); }
  void Interrupted() const {
    if (announced_) Report(FileWaitStage::kInterrupted);
  }

 private:
  static constexpr int kAnnounceAfterMs = 1000;
  void Report(FileWaitStage stage) const {
    ReportFileWait({name_of_(), request_, waited_ms_, stage});
  }
  NameOf name_of_;
  std::string request_;
  int waited_ms_ = 0;
  bool announced_ = false;
};

}  // namespace dos
