// The headless back end: keys from a file descriptor (stdin) as the byte
// sequences an xterm sends, and a presenter that shows nothing. Nothing is
// ever written to standard output.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ui/backend.h"
#include "ui/keys.h"
#include "ui/ui.h"

namespace ui {
namespace {

class HeadlessInput final : public InputSource {
 public:
  explicit HeadlessInput(int fd) : fd_(fd) {}

  bool HasMouse() override { return false; }

  InputEvent Read(bool wait) override {
    for (;;) {
      if (!pending_.empty()) {
        const DecodedKey decoded = DecodeXtermKey(pending_, !at_end_);
        if (decoded.status != DecodedKey::Status::kNeedMore) {
          pending_.erase(0, decoded.length_bytes);
          if (decoded.status == DecodedKey::Status::kKey) {
            return {InputEvent::Kind::kKey, decoded.key};
          }
          continue;
        }
      } else if (at_end_) {
        // The first read past the end answers Esc, so that every screen
        // waiting for a key can be left; after that the input has ended.
        if (!end_reported_as_esc_) {
          end_reported_as_esc_ = true;
          return {InputEvent::Kind::kKey, kKeyEsc};
        }
        return {InputEvent::Kind::kEnd};
      }
      if (!wait && !Readable()) return {};
      Fill();
    }
  }

 private:
  bool Readable() const {
    pollfd pfd{fd_, POLLIN, 0};
    int ready = 0;
    do {
      ready = poll(&pfd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;  // data, end of file or an error: a read will tell
  }

  void Fill() {
    char chunk[4096];
    ssize_t got = 0;
    do {
      got = ::read(fd_, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      at_end_ = true;
      return;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
  }

  int fd_;
  std::string pending_;             // bytes read but not yet decoded
  bool at_end_ = false;             // the descriptor has no more bytes
  bool end_reported_as_esc_ = false;
};

class NullPresenter final : public Presenter {
 public:
  bool ShowsFrames() const override { return false; }
  bool IsColor() const override { return true; }
  void Present(Video& video) override { video.TakeChanges(); }
  void PresentSoon(Video&) override {}
  void Shutdown() override {}
};

}  // namespace

std::unique_ptr<InputSource> MakeHeadlessInput(int fd) {
  return std::make_unique<HeadlessInput>(fd);
}

std::unique_ptr<Presenter> MakeNullPresenter() { return std::make_unique<NullPresenter>(); }

}  // namespace ui
