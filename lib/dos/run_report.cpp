/*
 * Sends report text down two paths: Print writes it to a stream and flushes it, while Keep adds a
 * UTF-8 copy to one in-memory record. The first text kept creates that record and, when a log path
 * is set, registers the exit handler. AppendReportToLog later writes the record out, at exit or
 * from a signal handler, and marks it ended so that it is written at most once.
 */
#include "dos/run_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dos/console_text.h"
#include "dos/cp437.h"

namespace dos {
namespace {

// The run's record for ORVBBS_LOG. `text` changes only with `busy` set, so
// that a signal handler appending it never sees it half-changed.
struct RunRecord {
  std::mutex mutex;
  std::string path;  // empty: no log
  std::string text;  // UTF-8
  volatile std::sig_atomic_t busy = 0;
  volatile std::sig_atomic_t ended = 0;
};

// Made by the first report line; a handler finds it here or not at all.
RunRecord* volatile g_record = nullptr;

void AppendAtExit() { AppendReportToLog(); }

RunRecord& Record() {
  static RunRecord* const record = [] {
    auto* made = new RunRecord;  // lives until the end, for handlers and exit
    if (const char* path = std::getenv("ORVBBS_LOG"); path != nullptr && *path != '\0') {
      made->path = path;
      std::atexit(AppendAtExit);
    }
    // Published after path is filled in, so that a handler finding the record can use path.
    g_record = made;
    return made;
  }();
  return *record;
}

std::string Cp437AsUtf8(std::string_view cp437) {
  std::string utf8;
  utf8.reserve(cp437.size());
  for (const char c : cp437) {
    const auto code = static_cast<unsigned char>(c);
    // ASCII, control codes included, is the same single byte in UTF-8; a byte such as 0x82 takes
    // its longer form from the table.
    if (code < 0x80) {
      utf8 += c;
    } else {
      const Utf8Glyph& glyph = kCp437Utf8[code];
      utf8.append(glyph.data(), Utf8Length(glyph));
    }
  }
  return utf8;
}

void Keep(const std::string& utf8) {
  RunRecord& record = Record();
  if (record.path.empty()) return;
  const std::lock_guard<std::mutex> lock(record.mutex);
  if (record.ended) return;
  record.busy = 1;
  record.text += utf8;
  record.busy = 0;
}

// Only async-signal-safe calls.
bool WriteAll(int fd, const char* data, std::size_t size) {
  // write may take only part: of 10 bytes with 4 taken, data moves on by 4 and size drops to 6. A
  // result of 0 counts as failure, so the loop cannot spin.
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

void Print(std::FILE* stream, std::string_view text) {
  if (stream == stderr) std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void ReportHeading(const ProgramInfo& program, const std::vector<std::string>& args,
                   std::string_view main_dir, std::string_view dir_role) {
  ReportConverted(stdout, RunHeading(program, args, main_dir, dir_role) + "\n");
}

void ReportText(std::FILE* stream, std::string_view cp437) {
  Print(stream, ToOutputCharset(cp437));
  LogText(cp437);
}

void ReportPrintf(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  char* text = nullptr;
  const int size = ::vasprintf(&text, format, args);
  va_end(args);
  // A failed vasprintf leaves text unspecified, so it is neither read nor freed.
  if (size < 0) return;
  ReportConverted(stream, std::string_view(text, static_cast<std::size_t>(size)));
  std::free(text);
}

void ReportConverted(std::FILE* stream, std::string_view text) {
  Print(stream, text);
  LogConverted(text);
}

void LogConverted(std::string_view text) {
  Keep(OutputCharset() == Charset::kUtf8 ? std::string(text) : Cp437AsUtf8(text));
}

void LogText(std::string_view cp437) { Keep(Cp437AsUtf8(cp437)); }

void AppendReportToLog(const char* last_line) {
  if (g_record == nullptr) return;
  RunRecord& record = *g_record;
  // Tests busy instead of taking the mutex: a handler that interrupted Keep in the same thread
  // would wait for ever. Returning for busy leaves ended clear, so a later call can still write
  // the record.
  if (record.path.empty() || record.ended || record.busy) return;
  // Set before the file is opened, so a failed open is reported once and not tried again at exit.
  record.ended = 1;
  // A handler must not change the errno of the code it interrupted.
  const int saved_errno = errno;
  const int fd = ::open(record.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY,
                        0660);
  if (fd < 0) {
    static const char kCannot[] = ": cannot append the report to ORVBBS_LOG ";
    WriteAll(STDERR_FILENO, program_invocation_short_name,
             std::strlen(program_invocation_short_name));
    WriteAll(STDERR_FILENO, kCannot, sizeof kCannot - 1);
    WriteAll(STDERR_FILENO, record.path.c_str(), record.path.size());
    WriteAll(STDERR_FILENO, "\n", 1);
    errno = saved_errno;
    return;
  }
  // Held until the whole record is written; closing the file releases it.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  WriteAll(fd, record.text.data(), record.text.size());
  // Gives last_line a line of its own when the text stops in mid-line.
  if (!record.text.empty() && record.text.back() != '\n') WriteAll(fd, "\n", 1);
  if (last_line != nullptr) WriteAll(fd, last_line, std::strlen(last_line));
  ::close(fd);
  errno = saved_errno;
}

}  // namespace dos
