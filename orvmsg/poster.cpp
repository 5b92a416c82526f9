/*
 * Adds one message to a conference so that it is either wholly there or taken back.
 * MessageTextFromInput and RequestProblem prepare and check a request; PostMessage then holds the
 * files, works out all new bytes in memory, writes a journal, appends the records and raises the
 * conference's highest number. Before the journal is written, a failure returns with the
 * conference's files unchanged; after it, a failure goes through RollBackUnfinishedPost. The
 * journal is removed last, and only then is the message reported as posted.
 */
#include "poster.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "dos/console_text.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/shared_stream.h"
#include "lzss/lzss.h"
#include "message_base_reader.h"
#include "messages/message_base.h"
#include "messages/namekey.h"
#include "messages/post_journal.h"
#include "records/text.h"

namespace {

// The values index kExtensions and both arrays of HeldFiles, so the order here and there must stay
// the same.
enum FileKind { kPtr, kIdx, kTxt };
constexpr const char* kExtensions[] = {"PTR", "IDX", "TXT"};

// The conference's three files, held deny-write while they are open.
struct HeldFiles {
  std::FILE* stream[3] = {nullptr, nullptr, nullptr};
  std::int64_t size[3] = {0, 0, 0};  // -1: the file did not exist
  ~HeldFiles() { Close(); }
  // Can be called twice: closed streams are set to null, so the destructor finds nothing left
  // after PostMessage has closed the files itself.
  void Close() {
    for (std::FILE*& file : stream) {
      if (file != nullptr) std::fclose(file);
      file = nullptr;
    }
  }
};

// The date of now as the base writes dates: "MM/DD/YY", and " HH:MM" after
// it when `sample` (the last message's date) has a time.
std::string DateOfNow(std::time_t now, std::string_view sample) {
  std::tm local{};
  localtime_r(&now, &local);
  // "03/09/94 21:15" has 14 characters, a space at index 8 and a colon at index 11, so the new
  // date gets a time. "03/09/94", or the empty sample of a conference without headers, gives the
  // date alone.
  const bool with_time = sample.size() >= 14 && sample[8] == ' ' && sample[11] == ':';
  char text[32];
  std::strftime(text, sizeof text, with_time ? "%m/%d/%y %H:%M" : "%m/%d/%y", &local);
  return text;
}

// Builds the text as it lies in the TXT file: the head, then either the compressed or the plain
// bytes, whichever ShouldStoreLzss chooses from the two sizes.
std::string TextRecord(const std::string& text) {
  // Static, so the work area is shared by all calls, and two calls must not run at the same time.
  static lzss::EncodeWork work;
  const std::span<const char> coded = lzss::Encode({text.data(), text.size()}, work);
  const bool lzss = msgbase::ShouldStoreLzss(static_cast<std::uint32_t>(coded.size()),
                                             static_cast<std::uint32_t>(text.size()));
  const std::string_view data = lzss ? std::string_view(coded.data(), coded.size()) : text;
  messtext head{};
  // The field has 16 bits. RequestProblem refuses an overlong text before it calls here, and a
  // plain text of 40000 bytes still fits.
  head.length = static_cast<std::uint16_t>(data.size());
  head.method = lzss ? kTextLzss : kTextPlain;
  std::string record(reinterpret_cast<const char*>(&head), sizeof head);
  record.append(data);
  return record;
}

// Both steps are needed: fsync knows nothing of bytes that still sit in the stream's own buffer,
// so fflush has to hand them over first.
bool Durable(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(fileno(file)) == 0; }

// What the headers tell a post: the largest number in use and the last
// message's date (the form of the dates the base keeps).
struct HeaderSurvey {
  std::int64_t largest = 0;
  std::string last_date;
};

// Reads the `count` headers of `ptr` (none when it does not exist) in blocks.
std::optional<HeaderSurvey> SurveyHeaders(std::FILE* ptr, std::int64_t count) {
  HeaderSurvey survey;
  // Returns before ptr is used, because ptr is null when the header file does not exist.
  if (count == 0) return survey;
  constexpr std::int64_t kBlock = 4096;
  std::vector<messptr> block(static_cast<std::size_t>(std::min(count, kBlock)));
  if (fseeko(ptr, 0, SEEK_SET) != 0) return std::nullopt;
  for (std::int64_t done = 0; done < count;) {
    // 5000 headers are read as 4096 and then 904; a short read means failure, since the count came
    // from the file's size.
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, count - done));
    if (dos::fsread(block.data(), kMessPtrSize, n, ptr) != n) return std::nullopt;
    for (std::size_t k = 0; k < n; ++k) {
      // The braces make a copy of the number: std::max takes references, and the record is packed.
      survey.largest = std::max<std::int64_t>(survey.largest, std::int32_t{block[k].number});
    }
    done += static_cast<std::int64_t>(n);
    // True only in the last block, whose last record is the last header of the file.
    if (done == count) survey.last_date = TextOf(block[n - 1].date);
  }
  return survey;
}

// True means only that the stream took the bytes; an error in writing them out may show up later,
// in Durable.
bool AppendAt(std::FILE* file, std::int64_t offset, const std::string& bytes) {
  return fseeko(file, offset, SEEK_SET) == 0 &&
         dos::fswrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

// An empty result means that the request can be posted. PostMessage does not repeat these checks,
// so they have to be made before it is called.
std::string RequestProblem(const PostRequest& request) {
  const auto name = [](const std::string& value, const char* option) -> std::string {
    if (value.empty()) return std::string(option) + " must not be empty";
    if (value.size() > kMaxNameChars) {
      return std::string(option) + " is " + std::to_string(value.size()) +
             " characters long; the name field holds at most " + std::to_string(kMaxNameChars);
    }
    return {};
  };
  if (std::string problem = name(request.from, "--from"); !problem.empty()) return problem;
  if (std::string problem = name(request.to, "--to"); !problem.empty()) return problem;
  // Only the length is checked: unlike the two names, a subject may be empty.
  if (request.subject.size() > kMaxSubjectChars) {
    return "--subject is " + std::to_string(request.subject.size()) +
           " characters long; the subject field holds at most " + std::to_string(kMaxSubjectChars);
  }
  // This limits the decoded size and the next check limits the stored size; a text has to pass
  // both.
  if (request.text.size() > msgbase::kMaxDecodedBytes) {
    return "the text is " + std::to_string(request.text.size()) +
           " bytes long (a NUL ending each line); the BBS holds at most " +
           std::to_string(msgbase::kMaxDecodedBytes) + " bytes of a message's text";
  }
  // The record is built here only to be measured, and PostMessage builds it again. The head is
  // subtracted because the limit counts the bytes after it.
  if (TextRecord(request.text).size() - sizeof(messtext) >
      static_cast<std::size_t>(msgbase::kMaxTextLength)) {
    return "the text takes more than " + std::to_string(msgbase::kMaxTextLength) +
           " bytes stored, even compressed; the BBS cannot hold it";
  }
  return {};
}

// "hi\r\n\nyo" becomes "hi", NUL, NUL, "yo", NUL: an empty line stays and a last line without a
// newline is ended too. Returns an empty string on success; after an error, text holds only the
// lines before the bad one.
std::string MessageTextFromInput(std::string_view input, std::string& text) {
  text.clear();
  std::size_t line_number = 1;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    // Taken before end is moved back over a carriage return, so that the next line starts after
    // the newline.
    const std::size_t next = end == std::string_view::npos ? input.size() : end + 1;
    if (end == std::string_view::npos) end = input.size();
    if (end > start && input[end - 1] == '\r') --end;
    const std::string_view line = input.substr(start, end - start);
    // A NUL ends a line in the stored text, so one inside a line would split it in two.
    if (line.find('\0') != std::string_view::npos) {
      return "line " + std::to_string(line_number) + " holds a NUL byte";
    }
    std::string cp437;
    // Converted line by line so that the error can name the line.
    const std::string why = dos::FromInputCharset(line, cp437);
    if (!why.empty()) return "line " + std::to_string(line_number) + ": " + why;
    text += cp437;
    text += '\0';
    start = next;
    ++line_number;
  }
  return {};
}

PostResult PostMessage(const installation::Installation& installation, const PostRequest& request,
                       std::time_t now) {
  PostResult result;
  const std::int64_t conference = request.conference;
  const std::string& mwork = installation.work_dir();

  // The three files held deny-write; one that does not exist yet is made
  // only once the journal knows that it did not.
  HeldFiles files;
  for (int kind : {kPtr, kIdx, kTxt}) {
    const std::string path =
        installation.WorkFile(msgbase::ConferenceFileName(conference, kExtensions[kind]));
    // "r+b" does not create a file, so a conference without messages is left as it is for now. An
    // early return further down releases what is already held through the destructor of HeldFiles.
    files.stream[kind] = dos::fsopen(path.c_str(), "r+b", dos::kDenyWrite);
    if (files.stream[kind] == nullptr) {
      if (errno != ENOENT) {
        result.error = WorkLabel(msgbase::ConferenceFileName(conference, kExtensions[kind])) +
                       " cannot be held for the post (" + std::strerror(errno) +
                       "); nothing was posted";
        return result;
      }
      files.size[kind] = -1;
      continue;
    }
    struct stat info {};
    if (::fstat(fileno(files.stream[kind]), &info) != 0) {
      result.error = std::string("cannot look at the conference's files: ") + std::strerror(errno);
      return result;
    }
    // Measured while the file is held deny-write, so the size stays true until the records are
    // appended.
    files.size[kind] = info.st_size;
  }

  // The conference's record, locked from its read to its write.
  const std::string mconf_path = installation.WorkFile("MCONF.DAT");
  // Opened deny-none because the file serves all conferences: other programs can go on using it,
  // and only this conference's record is locked below.
  std::FILE* mconf = dos::fsopen(mconf_path.c_str(), "r+b", dos::kDenyNone);
  if (mconf == nullptr) {
    result.error = std::string("MWORK/MCONF.DAT cannot be opened (") + std::strerror(errno) +
                   "); nothing was posted";
    return result;
  }
  // Declared before record_lock and therefore destroyed after it, so on an early return the lock
  // is released while the stream is still open.
  struct CloseAtEnd {
    std::FILE* file;
    ~CloseAtEnd() { std::fclose(file); }
  } close_mconf{mconf};
  // Conferences count from 1: conference 3 starts after two whole records.
  const std::int64_t record_offset = (conference - 1) * static_cast<std::int64_t>(kMessConfSize);
  auto record_lock = std::make_unique<dos::FsRangeLock>(
      mconf, static_cast<std::uint32_t>(record_offset), kMessConfSize);
  msgbase::PostJournal journal;
  journal.conference = conference;
  // The lock is tested first, so that the record is not read while another program may be changing
  // it.
  if (!record_lock->locked() || fseeko(mconf, record_offset, SEEK_SET) != 0 ||
      dos::fsread(&journal.before, kMessConfSize, 1, mconf) != 1) {
    result.error = "the record of conference " + std::to_string(conference) +
                   " in MWORK/MCONF.DAT cannot be read (in use by another program?); nothing was posted";
    return result;
  }

  // Records are appended whole, each header with its index record at the
  // same place: a partial record at the end, or headers and index records
  // that do not pair up (damaged files), is left for orvcheck --fix.
  const std::string ptr_label = WorkLabel(msgbase::ConferenceFileName(conference, "PTR"));
  const std::string idx_label = WorkLabel(msgbase::ConferenceFileName(conference, "IDX"));
  // The test for more than 0 lets an empty file and the -1 of a missing one pass.
  if (files.size[kPtr] > 0 && files.size[kPtr] % static_cast<std::int64_t>(kMessPtrSize) != 0) {
    result.error =
        ptr_label + " ends in a partial record; run orvcheck --fix first. Nothing was posted";
    return result;
  }
  if (files.size[kIdx] > 0 && files.size[kIdx] % static_cast<std::int64_t>(kMessIdxSize) != 0) {
    result.error =
        idx_label + " ends in a partial record; run orvcheck --fix first. Nothing was posted";
    return result;
  }
  const std::int64_t headers = std::max<std::int64_t>(0, files.size[kPtr]) / kMessPtrSize;
  const std::int64_t index_records = std::max<std::int64_t>(0, files.size[kIdx]) / kMessIdxSize;
  // A missing file counts as 0 records, so a new conference passes, while one that has lost only
  // its index file is refused.
  if (headers != index_records) {
    result.error = idx_label + " holds " + std::to_string(index_records) + " records for the " +
                   std::to_string(headers) + " headers of " + ptr_label +
                   "; run orvcheck --fix first. Nothing was posted";
    return result;
  }

  // The number: above `highest` and above every number in use (a damaged
  // header out of order among them included), so that it is never given twice.
  const std::optional<HeaderSurvey> survey = SurveyHeaders(files.stream[kPtr], headers);
  if (!survey) {
    result.error = ptr_label + " cannot be read; nothing was posted";
    return result;
  }
  // With 120 in the conference's record and a header numbered 130, the new message gets 131.
  const std::int64_t highest = std::max<std::int64_t>(journal.before.highest, survey->largest);
  // The number field is a signed 32-bit one, so the highest number plus one has to fit in it.
  if (highest >= INT32_MAX) {
    result.error = "conference " + std::to_string(conference) +
                   " has no message number left; nothing was posted";
    return result;
  }
  // The new text starts where the file ends now, and the header stores this offset.
  const std::int64_t text_offset = std::max<std::int64_t>(0, files.size[kTxt]);
  journal.txt_added = TextRecord(request.text);
  // Keeps the end of the new record within reach of the header's 32-bit offset field, not just its
  // start.
  if (text_offset + static_cast<std::int64_t>(journal.txt_added.size()) > INT32_MAX) {
    result.error = WorkLabel(msgbase::ConferenceFileName(conference, "TXT")) +
                   " is as long as a text offset can reach; nothing was posted";
    return result;
  }

  // Zeroed first, so that what is not set below stays 0: no origin, hence not a reply, no network
  // address and no further flags.
  messptr header{};
  SetTextZeroFilled(header.date, DateOfNow(now, survey->last_date));
  SetTextZeroFilled(header.from, request.from);
  SetTextZeroFilled(header.to, request.to);
  SetTextZeroFilled(header.subject, request.subject);
  header.priv = request.priv ? 1 : 0;
  header.offset = static_cast<std::int32_t>(text_offset);
  header.number = static_cast<std::int32_t>(highest + 1);
  // The index record repeats the number and origin of the header and holds the names as keys; both
  // records must describe the same message, since they pair up by position.
  messidx index{};
  index.fromcrc = msgbase::NameKey(request.from);
  index.tocrc = msgbase::NameKey(request.to);
  index.number = header.number;
  index.origin = header.origin;
  journal.ptr_added.assign(reinterpret_cast<const char*>(&header), kMessPtrSize);
  journal.idx_added.assign(reinterpret_cast<const char*>(&index), kMessIdxSize);
  // The sizes before the post, with -1 kept as it is, so that the journal tells a file that this
  // post creates from one that was there but empty.
  journal.ptr_bytes = files.size[kPtr];
  journal.idx_bytes = files.size[kIdx];
  journal.txt_bytes = files.size[kTxt];
  // Only the highest number differs between the two copies of the record.
  journal.after = journal.before;
  journal.after.highest = header.number;

  // Stopped while waiting: nothing is written.
  if (dos::InterruptionSignal() != 0) {
    result.error = "nothing was posted";
    return result;
  }

  std::string error;
  // Once this has succeeded there is no early return any more: each later failure only clears
  // written, so that control reaches the roll back at the end.
  if (!msgbase::WritePostJournal(mwork, journal, error)) {
    result.error = "the post's journal cannot be written (" + error + "); nothing was posted";
    return result;
  }
  bool written = true;
  for (int kind : {kPtr, kIdx, kTxt}) {
    // Files that were there are skipped, and they have to be: "w+b" would empty them.
    if (files.stream[kind] != nullptr) continue;
    const std::string path =
        installation.WorkFile(msgbase::ConferenceFileName(conference, kExtensions[kind]));
    files.stream[kind] = dos::fsopen(path.c_str(), "w+b", dos::kDenyWrite);
    written = written && files.stream[kind] != nullptr;
  }
  // The text first, then the index and the header: a message is there once
  // its header is.
  written = written && AppendAt(files.stream[kTxt], text_offset, journal.txt_added) &&
            AppendAt(files.stream[kIdx], std::max<std::int64_t>(0, files.size[kIdx]),
                     journal.idx_added) &&
            AppendAt(files.stream[kPtr], std::max<std::int64_t>(0, files.size[kPtr]),
                     journal.ptr_added) &&
            Durable(files.stream[kTxt]) && Durable(files.stream[kIdx]) &&
            Durable(files.stream[kPtr]) && fseeko(mconf, record_offset, SEEK_SET) == 0 &&
            dos::fswrite(&journal.after, kMessConfSize, 1, mconf) == 1 && Durable(mconf);
  // Saved at once, because releasing the lock and closing the files can change errno.
  const int write_error = errno;
  record_lock.reset();
  // The roll back is given only the directory and has to open the files itself, so they must no
  // longer be held deny-write here.
  files.Close();
  // Removing the journal makes the post final. If that fails, the message is taken back although
  // all of it was written, because a journal left behind marks the post as unfinished.
  if (written && msgbase::RemovePostJournal(mwork)) {
    result.posted = true;
    result.number = header.number;
    return result;
  }
  const msgbase::RollBackResult rolled = msgbase::RollBackUnfinishedPost(mwork);
  result.error = std::string("the message could not be written (") + std::strerror(write_error) +
                 "); " +
                 (rolled.outcome == msgbase::RollBackOutcome::kFailed
                      ? rolled.message + "; the next orvmsg post, delete or undelete takes it back"
                      : "nothing was posted");
  return result;
}
