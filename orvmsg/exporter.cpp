/*
 * Exports a range of conferences as mbox or JSON Lines, to stdout or to files that are replaced
 * whole. For each conference the headers are read twice, first to collect the message numbers and
 * then to write the messages into a buffer that is emptied as it grows. A file takes its final
 * place only when its output is finished, so an interruption has to be tested before that step.
 * Unreadable texts and conferences are noted in the shared problem list and don't stop the run.
 */
#include "exporter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/shared_stream.h"
#include "json_writer.h"
#include "mail_format.h"
#include "mbox_writer.h"
#include "message_base_reader.h"
#include "messages/message_base.h"
#include "records/text.h"

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;

// Where the export goes: stdout, or a file replaced whole.
class Output {
 public:
  // Without a call to this, `file_` stays null and the output goes to stdout.
  bool OpenFile(const std::string& host_path, std::string& error) {
    file_ = std::make_unique<dos::FileReplacement>();
    if (!file_->Create(host_path)) {
      error = host_path + ": " + file_->ErrorText();
      return false;
    }
    path_ = host_path;
    return true;
  }
  std::string& buffer() { return buffer_; }
  // Meant to be called between messages; the buffer can therefore pass the limit of 1 MiB by as
  // much as one message.
  void MaybeFlush() {
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  // Has to be the last call: it writes what is still buffered and only then commits the file. An
  // Output that is dropped without it has not put its file in place.
  bool Finish(std::string& error) {
    Flush();
    if (file_) {
      if (!file_->Commit()) {
        error = path_ + ": " + file_->ErrorText();
        return false;
      }
      return true;
    }
    // Results of the earlier writes are not looked at one by one; the stream's error flag stays
    // set, so a failure in any of them shows here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      error = std::string("stdout: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  void Flush() {
    if (file_) {
      file_->WriteBytes(buffer_.data(), buffer_.size());
    } else {
      std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    }
    buffer_.clear();
  }

  std::unique_ptr<dos::FileReplacement> file_;
  std::string path_;
  std::string buffer_;
};

// Writes one conference's messages to `output`.
bool ExportConference(const installation::Installation& installation, std::int64_t conference,
                      const messconf& record, const std::string& installation_slug, ExportFormat format,
                      Output& output, TextProblems& problems) {
  const std::string ptr_name = WorkLabel(msgbase::ConferenceFileName(conference, "PTR"));
  HeaderReader headers;
  const Opened opened = headers.Open(installation, conference);
  // A conference without its file has no messages, which is not an error: it adds nothing to the
  // output.
  if (opened == Opened::kMissing) return true;
  TextReader texts;
  if (opened == Opened::kFailed || !texts.Open(installation, conference)) {
    problems.Fail("conference " + std::to_string(conference) + " cannot be opened");
    return false;
  }
  // The numbers present, so that a reply names only a message that exists.
  std::vector<std::int32_t> numbers;
  numbers.reserve(static_cast<std::size_t>(headers.count()));
  messptr header{};
  // (Fields of packed records are copied, never bound to a reference.)
  for (std::int64_t k = 1; headers.At(k, header); ++k) numbers.push_back(std::int32_t{header.number});
  // binary_search below needs the numbers in order.
  std::sort(numbers.begin(), numbers.end());

  // Kept in a variable of its own because `message` holds only a view of it, which has to stay
  // valid through the loop.
  const std::string slug = Slug(TextOf(record.desc), "conference-" + std::to_string(conference));
  ExportedMessage message;
  message.conference = conference;
  message.conference_name = TextOf(record.desc);
  message.conference_slug = slug;
  message.installation = installation_slug;
  // Set once: each At call below refills the same `header`, so the pointer shows the current
  // message.
  message.header = &header;
  for (std::int64_t k = 1; dos::InterruptionSignal() == 0 && headers.At(k, header); ++k) {
    const MessageText decoded = texts.Read(header);
    problems.Note(conference, header.number, header.offset, decoded.status);
    // Another view, valid only for this pass; the writers have to copy the text into the buffer
    // before `decoded` goes away.
    message.text = decoded.bytes;
    // An origin of 0 means the message answers none. With the numbers 3, 5 and 9 present, an
    // origin of 5 is kept as a link and one of 4 is not.
    message.origin_exists = header.origin != 0 &&
                            std::binary_search(numbers.begin(), numbers.end(), std::int32_t{header.origin});
    if (format == ExportFormat::kMbox) {
      AppendMboxMessage(message, output.buffer());
    } else {
      AppendJsonMessage(message, output.buffer());
    }
    output.MaybeFlush();
  }
  // At returns false both at the end and on a failed read, so the difference has to be asked for
  // afterwards. What was written before the failure stays in the export.
  if (headers.failed()) {
    problems.Fail(ptr_name + " cannot be read whole; the export of conference " +
                  std::to_string(conference) + " stops there");
  }
  return true;
}

// True (with `error` set) once Ctrl-C or SIGTERM asked the export to stop;
// the file being written is then dropped.
bool Interrupted(std::string& error) {
  if (dos::InterruptionSignal() == 0) return false;
  error = "the file being written was left out";
  return true;
}

}  // namespace

std::string InstallationSlug(const installation::Installation& installation) {
  // Never fails: if the system record cannot be opened or read, the fixed name serves instead.
  dos::SharedReader file;
  sysdat1 system{};
  if (OpenBesideNodes(file, installation.MainFile("SYSDAT1.DAT")) == Opened::kOk &&
      ReadBytes(file, 0, sizeof system, reinterpret_cast<char*>(&system))) {
    return Slug(TextOf(system.bbsname), "orvbbs");
  }
  return "orvbbs";
}

std::string MboxFileName(std::int64_t conference, const messconf& record) {
  char number[24];
  // Padding to four digits keeps the files in conference order when sorted by name: conference 7
  // gives "0007-", while 12345 is simply longer.
  std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(conference));
  return std::string(number) + "-" +
         Slug(TextOf(record.desc), "conference-" + std::to_string(conference)) + ".mbox";
}

bool ExportConferences(const installation::Installation& installation,
                       const std::vector<messconf>& conferences, std::int64_t first,
                       std::int64_t last, ExportFormat format, const std::string& output,
                       TextProblems& problems, std::string& error) {
  // Conferences are numbered from 1 and the vector from 0, and the range is not checked here:
  // `first` has to be at least 1 and `last` at most the size of `conferences`.
  const std::string slug = InstallationSlug(installation);
  if (format == ExportFormat::kMbox && !output.empty()) {
    // A directory that is already there is used as it is. Only the last part of the path is
    // created, so its parent has to exist.
    if (::mkdir(output.c_str(), 0777) != 0 && errno != EEXIST) {
      error = output + ": " + std::strerror(errno);
      return false;
    }
    for (std::int64_t c = first; c <= last; ++c) {
      const messconf& record = conferences[static_cast<std::size_t>(c - 1)];
      // What an export killed while writing this file left.
      dos::RemoveStaleTemporaries(output, MboxFileName(c, record));
      Output file;
      if (!file.OpenFile(output + "/" + MboxFileName(c, record), error)) return false;
      ExportConference(installation, c, record, slug, format, file, problems);
      // The order matters: Finish would put a half-written file in place. Files of earlier
      // conferences were finished in their own pass and stay.
      if (Interrupted(error) || !file.Finish(error)) return false;
    }
    return true;
  }
  Output out;
  if (!output.empty()) {
    const std::filesystem::path path(output);
    // A bare file name has no parent path, so "out.json" is looked for in ".".
    const std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
    dos::RemoveStaleTemporaries(dir, path.filename().string());
    if (!out.OpenFile(output, error)) return false;
  }
  for (std::int64_t c = first; c <= last; ++c) {
    ExportConference(installation, c, conferences[static_cast<std::size_t>(c - 1)], slug, format,
                     out, problems);
    // Returning without Finish leaves the replacement uncommitted; on stdout, what was flushed
    // before is already out.
    if (Interrupted(error)) return false;
  }
  return out.Finish(error);
}
