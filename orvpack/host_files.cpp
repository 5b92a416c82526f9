#include "host_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "dos/dos.h"

namespace {

// Closes the descriptors handed to it, one after another, on its own thread.
class BackgroundCloser {
 public:
  BackgroundCloser() {
    // Signals stay with the main thread: the screen's handlers draw and
    // restore the terminal there, never beside it.
    sigset_t all{};
    sigset_t previous{};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    thread_ = std::thread([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~BackgroundCloser() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  BackgroundCloser(const BackgroundCloser&) = delete;
  BackgroundCloser& operator=(const BackgroundCloser&) = delete;

  void Close(int fd) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(fd);
    }
    wake_.notify_one();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping, and everything is closed
      const int fd = pending_.front();
      pending_.pop_front();
      lock.unlock();
      ::close(fd);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

// Made on first use; its destructor at exit waits for the last closes.
BackgroundCloser& Closer() {
  static BackgroundCloser closer;
  return closer;
}

}  // namespace

std::string HostPath(std::string_view dos_path) {
  const dos::Resolved resolved = dos::ResolvePath(dos_path);
  return resolved.error == dos::Error::kNone ? resolved.host : std::string();
}

bool SyncStream(std::FILE* stream) {
  return std::fflush(stream) == 0 && ::fsync(fileno(stream)) == 0;
}

bool SyncDirectory(std::string_view dos_dir) {
  const int fd = ::open(HostPath(dos_dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool Exists(std::string_view dos_path) {
  struct stat info {};
  return ::stat(HostPath(dos_path).c_str(), &info) == 0;
}

bool SameFile(std::string_view dos_path_a, std::string_view dos_path_b) {
  struct stat a {};
  struct stat b {};
  return ::stat(HostPath(dos_path_a).c_str(), &a) == 0 &&
         ::stat(HostPath(dos_path_b).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool LinkAs(std::string_view existing, std::string_view link) {
  return ::link(HostPath(existing).c_str(), HostPath(link).c_str()) == 0;
}

bool RenameReplacing(std::string_view from, std::string_view to) {
  return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

bool DeleteIfPresent(std::string_view dos_path) {
  return ::unlink(HostPath(dos_path).c_str()) == 0 || errno == ENOENT;
}

bool DeleteFreeingInBackground(std::string_view dos_path) {
  const std::string path = HostPath(dos_path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  if (::unlink(path.c_str()) != 0) {
    const bool gone = errno == ENOENT;
    ::close(fd);
    return gone;
  }
  Closer().Close(fd);
  return true;
}
