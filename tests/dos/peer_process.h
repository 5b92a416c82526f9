// Test support: a scratch directory, and a second process that opens, locks
// and writes one file on command, as a BBS node would beside our programs.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "dos/dos.h"

namespace orvtest {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvtest.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = std::filesystem::canonical(pattern).string();
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Milliseconds since `start`.
inline double ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Another process working on `path`. Each call sends one command and waits
// for the peer's answer (a dos::Error), except StartOpen and UnlockLater,
// whose answers Answer() collects.
class Peer {
 public:
  explicit Peer(std::string path) : path_(std::move(path)) {
    int to_peer[2] = {-1, -1};
    int from_peer[2] = {-1, -1};
    if (::pipe(to_peer) != 0 || ::pipe(from_peer) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only the pipes stay open: an inherited descriptor would keep the
      // parent's open files, and with them their locks, alive.
      const int low = std::min(to_peer[0], from_peer[1]);
      const int high = std::max(to_peer[0], from_peer[1]);
      ::close_range(3, low - 1, 0);
      ::close_range(low + 1, high - 1, 0);
      ::close_range(high + 1, ~0u, 0);
      Serve(to_peer[0], from_peer[1]);
      ::_exit(0);
    }
    ::close(to_peer[0]);
    ::close(from_peer[1]);
    commands_ = to_peer[1];
    answers_ = from_peer[0];
  }
  ~Peer() {
    if (pid_ > 0) {
      ::close(commands_);  // the peer ends when its command pipe closes
      ::close(answers_);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  dos::Error Open(const char* mode, int share) {
    StartOpen(mode, share);
    return Answer();
  }
  // Sends the open and returns at once; Answer() collects its result.
  void StartOpen(const char* mode, int share) {
    Command command = Make('O', 0, 0, share);
    std::strncpy(command.mode, mode, sizeof command.mode - 1);
    Send(command);
  }
  dos::Error Close() { return Call(Make('C')); }
  dos::Error Lock(std::uint32_t offset, std::uint32_t length) { return Call(Make('L', offset, length)); }
  dos::Error Unlock(std::uint32_t offset, std::uint32_t length) { return Call(Make('U', offset, length)); }
  // Locks and unlocks at once: whether the range is free for this peer.
  bool CanLock(std::uint32_t offset, std::uint32_t length) {
    return Call(Make('T', offset, length)) == dos::Error::kNone;
  }
  // Writes `length` bytes of `fill` at `offset` under a lock of those bytes.
  dos::Error Write(std::uint32_t offset, std::uint32_t length, char fill) {
    return Call(Make('W', offset, length, fill));
  }
  // Unlocks the range `delay_ms` after the command arrives; returns at once,
  // Answer() collects the result.
  void UnlockLater(std::uint32_t offset, std::uint32_t length, int delay_ms) {
    Send(Make('D', offset, length, 0, delay_ms));
  }
  // The result of the command sent last.
  dos::Error Answer() const { return Receive(); }

  // Ends the peer the hard way, as a crashed node ends.
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(commands_);
    ::close(answers_);
    pid_ = -1;
  }

 private:
  struct Command {
    char op = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    int value = 0;  // sharing mode or fill byte
    int delay_ms = 0;
    char mode[8] = {};
  };

  static Command Make(char op, std::uint32_t offset = 0, std::uint32_t length = 0, int value = 0,
                      int delay_ms = 0) {
    Command command;
    command.op = op;
    command.offset = offset;
    command.length = length;
    command.value = value;
    command.delay_ms = delay_ms;
    return command;
  }

  void Send(const Command& command) const {
    if (::write(commands_, &command, sizeof command) != sizeof command) std::abort();
  }
  dos::Error Receive() const {
    int answer = static_cast<int>(dos::Error::kOther);
    if (::read(answers_, &answer, sizeof answer) != sizeof answer) return dos::Error::kOther;
    return static_cast<dos::Error>(answer);
  }
  dos::Error Call(const Command& command) const {
    Send(command);
    return Receive();
  }

  // The peer's side: one command at a time until the pipe closes.
  void Serve(int commands, int answers) const {
    std::FILE* stream = nullptr;
    Command command;
    while (::read(commands, &command, sizeof command) == sizeof command) {
      const int fd = stream != nullptr ? ::fileno(stream) : -1;
      dos::Error result = dos::Error::kNone;
      switch (command.op) {
        case 'O': {
          const dos::OpenResult opened = dos::OpenShared(path_, command.mode, command.value);
          stream = opened.stream;
          result = opened.error;
          break;
        }
        case 'C':
          if (stream != nullptr) std::fclose(stream);
          stream = nullptr;
          break;
        case 'L':
          result = dos::LockRange(fd, command.offset, command.length);
          break;
        case 'U':
          result = dos::UnlockRange(fd, command.offset, command.length);
          break;
        case 'T':
          result = dos::LockRange(fd, command.offset, command.length);
          if (result == dos::Error::kNone) dos::UnlockRange(fd, command.offset, command.length);
          break;
        case 'W': {
          result = dos::LockRange(fd, command.offset, command.length);
          if (result != dos::Error::kNone) break;
          const std::string bytes(command.length, static_cast<char>(command.value));
          if (::pwrite(fd, bytes.data(), bytes.size(), command.offset) != static_cast<ssize_t>(bytes.size())) {
            result = dos::Error::kOther;
          }
          dos::UnlockRange(fd, command.offset, command.length);
          break;
        }
        case 'D':
          std::this_thread::sleep_for(std::chrono::milliseconds(command.delay_ms));
          result = dos::UnlockRange(fd, command.offset, command.length);
          break;
        default:
          result = dos::Error::kOther;
      }
      const int answer = static_cast<int>(result);
      if (::write(answers, &answer, sizeof answer) != sizeof answer) break;
    }
  }

  std::string path_;
  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
};

}  // namespace orvtest
