/*
 * Turns last-read changes and the pass's progress into text and back, so that a half-written file
 * is recognised instead of misread. Changes are appended where the last whole line ended; that
 * offset and the changes already listed sit in cached_list, which RecordLastReadChanges fills and
 * updates and ForgetLastReadChanges empties. The progress file is instead written whole each time
 * and counts only with its closing END. cached_list has no lock, so the calls that use it must not
 * run at the same time.
 */
#include "last_read_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <fstream>
#include <string_view>
#include <utility>

#include "dos/file_replacement.h"
#include "host_files.h"
#include "installation/installation.h"

namespace {

// The first line of a progress file must equal this exactly; otherwise the file is treated as no
// progress at all.
constexpr const char* kProgressHeader = "ORVPACK LAST-READ PROGRESS 1";

std::string ChangeLine(const LastReadChange& change) {
  std::string line = "conference " + std::to_string(change.conference);
  if (change.keep_place) {
    line += " keep " + std::to_string(change.kept_numbers.size());
    for (const std::int32_t number : change.kept_numbers) line += ' ' + std::to_string(number);
  } else {
    line += " reset";
  }
  // The closing word lets ParseChange tell a whole line from one whose last number lost digits.
  return line + " end\n";
}

// The words of a line, one after another (a list of thousands of numbers
// is read without a stream).
class Words {
 public:
  // Keeps only a view, so the line must outlive this object.
  explicit Words(std::string_view line) : rest_(line) {}

  // Gives an empty word once the line is used up, which ParseChange uses to check that nothing
  // follows "end".
  std::string_view Next() {
    SkipSpaces();
    const std::string_view word = rest_.substr(0, rest_.find(' '));
    rest_.remove_prefix(word.size());
    return word;
  }
  // The next word as a number: false when it is none (or does not fit).
  template <typename Number>
  bool Next(Number& value) {
    SkipSpaces();
    const char* const end = rest_.data() + rest_.size();
    const auto [after, error] = std::from_chars(rest_.data(), end, value);
    // The number must fill its word: "12x" is refused, not read as 12. On failure the word is not
    // consumed.
    if (error != std::errc() || after == rest_.data() || (after != end && *after != ' ')) {
      return false;
    }
    rest_.remove_prefix(static_cast<std::size_t>(after - rest_.data()));
    return true;
  }
  // Characters left, not words.
  std::size_t Left() const { return rest_.size(); }

 private:
  void SkipSpaces() {
    while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
  }

  std::string_view rest_;
};

std::optional<LastReadChange> ParseChange(std::string_view line) {
  Words words(line);
  LastReadChange change;
  if (words.Next() != "conference" || !words.Next(change.conference) || change.conference < 1) {
    return std::nullopt;
  }
  const std::string_view kind = words.Next();
  if (kind == "keep") {
    std::size_t count = 0;
    // Each number needs at least a space and a digit, so a believable count is at most half the
    // characters left. In "keep 4 1 2 5 9 end", 12 characters follow the 4, so up to 6 would pass.
    // This keeps a damaged count from causing a huge allocation.
    if (!words.Next(count) || count > words.Left() / 2) return std::nullopt;
    change.keep_place = true;
    change.kept_numbers.resize(count);
    for (std::int32_t& number : change.kept_numbers) {
      if (!words.Next(number)) return std::nullopt;
    }
  } else if (kind != "reset") {
    return std::nullopt;
  }
  if (words.Next() != "end" || !words.Next().empty()) return std::nullopt;
  return change;
}

struct ListContents {
  std::vector<LastReadChange> changes;
  std::int64_t complete_bytes = 0;  // the lines up to the first one cut short
};

// Stops at the first line that is cut short or does not parse; later lines are not looked at, and
// the next append cuts them off. A list that opens but has no whole line gives empty contents, not
// nullopt.
std::optional<ListContents> LoadList(const std::string& host_path) {
  std::ifstream file(host_path, std::ios::binary);
  if (!file) return std::nullopt;
  ListContents contents;
  std::string line;
  while (std::getline(file, line)) {
    if (file.eof()) break;  // no line end: cut short
    std::optional<LastReadChange> change = ParseChange(line);
    if (!change) break;
    contents.changes.push_back(std::move(*change));
    // The added 1 is the line feed that getline drops: "conference 3 reset end" is 22 characters
    // and counts 23 bytes.
    contents.complete_bytes += static_cast<std::int64_t>(line.size()) + 1;
  }
  return contents;
}

// The list as this run has it: read once, then kept current by the appends.
std::optional<ListContents> cached_list;

// How many of the first `changes` the list already ends with: those an
// earlier append of the same changes left whole.
std::size_t ChangesListedAlready(const std::vector<LastReadChange>& listed,
                                 const std::vector<LastReadChange>& changes) {
  // The longest match is tried first, so that repeated changes are not undercounted. With A, B, C
  // listed and B, C, D to add, 3 fails and 2 matches, leaving only D to append.
  for (std::size_t count = std::min(listed.size(), changes.size()); count > 0; --count) {
    if (std::equal(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(count),
                   listed.end() - static_cast<std::ptrdiff_t>(count))) {
      return count;
    }
  }
  return 0;
}

}  // namespace

std::string LastReadListPath(const installation::Installation& installation) {
  return installation.WorkFile("ORVPACK.LRD");
}
std::string LastReadProgressPath(const installation::Installation& installation) {
  return installation.WorkFile("ORVPACK.LRP");
}

bool RecordLastReadChanges(const installation::Installation& installation,
                           const std::vector<LastReadChange>& changes) {
  if (changes.empty()) return true;
  const std::string host_path = LastReadListPath(installation);
  if (!cached_list) cached_list = LoadList(host_path);
  const bool created = !cached_list;
  if (created) {
    // A progress file without a list belongs to no pass any more.
    if (!dos::RemoveFile(LastReadProgressPath(installation))) return false;
    cached_list = ListContents{};
  }
  const std::size_t listed = ChangesListedAlready(cached_list->changes, changes);
  if (listed == changes.size()) return true;

  const int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::string lines;
  for (std::size_t k = listed; k < changes.size(); ++k) lines += ChangeLine(changes[k]);
  // Cuts off a torn last line first; otherwise its remains could stick out behind a shorter new
  // line.
  bool written = ::ftruncate(fd, cached_list->complete_bytes) == 0;
  std::size_t done = 0;
  // pwrite may take only part of the text, so the loop goes on from the bytes done; an error or a
  // zero count ends it as a failure.
  while (written && done < lines.size()) {
    const ssize_t n = ::pwrite(fd, lines.data() + done, lines.size() - done,
                               cached_list->complete_bytes + static_cast<off_t>(done));
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  written = ::close(fd) == 0 && written;
  // A newly created file also needs its directory entry on disk, or the list could vanish in a
  // crash although its data was synced.
  if (!written || (created && !dos::SyncDirectory(installation.work_dir()))) {
    cached_list.reset();  // read again before the next append
    return false;
  }
  // The cache moves on only after the write succeeded, so its offset never runs ahead of the file.
  cached_list->changes.insert(cached_list->changes.end(),
                              changes.begin() + static_cast<std::ptrdiff_t>(listed), changes.end());
  cached_list->complete_bytes += static_cast<std::int64_t>(lines.size());
  return true;
}

std::optional<std::vector<LastReadChange>> ReadLastReadChanges(
    const installation::Installation& installation) {
  std::optional<ListContents> contents = LoadList(LastReadListPath(installation));
  if (!contents) return std::nullopt;
  return std::move(contents->changes);
}

// Both check vectors must have the same length: the count comes from `before`, and `after` is
// indexed with it. Conferences 3 and 7 are written as "conferences 2 3 7", the count leading.
bool WriteLastReadProgress(const installation::Installation& installation,
                           const LastReadProgress& progress) {
  std::string text = std::string(kProgressHeader) + "\nfirst " +
                     std::to_string(progress.first_user) + "\nconferences " +
                     std::to_string(progress.conferences.size());
  for (const std::int64_t conference : progress.conferences) {
    text += ' ' + std::to_string(conference);
  }
  text += "\nusers " + std::to_string(progress.before.size()) + '\n';
  for (std::size_t k = 0; k < progress.before.size(); ++k) {
    text += std::to_string(progress.before[k]) + ' ' + std::to_string(progress.after[k]) + '\n';
  }
  text += "END\n";
  dos::FileReplacement file;
  if (!file.Create(LastReadProgressPath(installation))) return false;
  file.WriteBytes(text.data(), text.size());
  return file.Commit();
}

std::optional<LastReadProgress> ReadLastReadProgress(
    const installation::Installation& installation) {
  std::ifstream file(LastReadProgressPath(installation), std::ios::binary);
  if (!file) return std::nullopt;
  std::string header, key, end;
  LastReadProgress progress;
  std::size_t conferences = 0, users = 0;
  std::getline(file, header);
  if (header != kProgressHeader) return std::nullopt;
  file >> key >> progress.first_user;
  if (key != "first" || progress.first_user < 1) return std::nullopt;
  file >> key >> conferences;
  // The stream is tested before the count is used as a size. Failures inside the loops need no
  // test of their own, since a failed stream stays failed until the next check.
  if (!file || key != "conferences") return std::nullopt;
  progress.conferences.resize(conferences);
  for (std::int64_t& conference : progress.conferences) file >> conference;
  file >> key >> users;
  if (!file || key != "users") return std::nullopt;
  progress.before.resize(users);
  progress.after.resize(users);
  for (std::size_t k = 0; k < users; ++k) file >> progress.before[k] >> progress.after[k];
  file >> end;
  // A last number cut from 123 to 12 would still parse; the missing END is what gives it away.
  if (!file || end != "END") return std::nullopt;
  return progress;
}

bool ForgetLastReadChanges(const installation::Installation& installation) {
  // A stale cache would make the next append skip changes as already listed, or write at an offset
  // beyond the end of a new, empty list.
  cached_list.reset();
  // The list goes first, and for good: a progress file without its list is
  // ignored (and removed by the next run), while a list without its
  // progress would be applied again from the first user.
  return dos::RemoveFile(LastReadListPath(installation)) &&
         dos::SyncDirectory(installation.work_dir()) &&
         dos::RemoveFile(LastReadProgressPath(installation));
}
