#include "listing.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/console_text.h"
#include "dos/dos.h"
#include "message_base_reader.h"
#include "messages/message_base.h"
#include "messages/message_date.h"
#include "records/text.h"

namespace {

// Output in blocks, each line written in place: every column has a width
// known before the line is written, so a line needs no string of its own (a
// conference of a million messages is a million lines).
class Lines {
 public:
  // `longest` is the most characters a line may take.
  explicit Lines(std::size_t longest) : buffer_(kFlushAt + longest + 1) {}
  ~Lines() { Flush(); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  // Where the next line goes.
  char* Start() { return buffer_.data() + used_; }
  // Ends the line written from Start() up to `end`.
  void End(char* end) {
    *end++ = '\n';
    used_ = static_cast<std::size_t>(end - buffer_.data());
    if (used_ >= kFlushAt) Flush();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;

  void Flush() {
    const std::string_view text(buffer_.data(), used_);
    if (dos::OutputCharset() == dos::Charset::kCp437) {
      std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
      dos::WriteText(stdout, text);
    }
    used_ = 0;
  }

  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* Spaces(char* at, std::size_t count) {
  std::memset(at, ' ', count);
  return at + count;
}

enum class Align { kLeft, kRight };

// `text` in `width` columns (a longer text takes what it needs).
char* Padded(char* at, std::string_view text, std::size_t width, Align align = Align::kLeft) {
  const std::size_t fill = width > text.size() ? width - text.size() : 0;
  if (align == Align::kRight) at = Spaces(at, fill);
  at = Put(at, text);
  return align == Align::kLeft ? Spaces(at, fill) : at;
}

// A field cut to `width` columns; a cut one ends in '»' (CP437 0xAF).
char* Field(char* at, std::string_view text, std::size_t width) {
  if (text.size() > width) {
    at = Put(at, text.substr(0, width - 1));
    *at++ = '\xAF';
    return at;
  }
  return Padded(at, text, width);
}

// A number right-aligned in `width` columns.
char* Number(char* at, std::int64_t value, std::size_t width) {
  char digits[24];
  char* const end = digits + sizeof digits;
  char* first = end;
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) magnitude = 0 - magnitude;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  return Padded(at, std::string_view(first, static_cast<std::size_t>(end - first)), width,
                Align::kRight);
}

std::string IsoDate(const msgbase::DosDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld",
                static_cast<long long>(msgbase::FullYear(date.year)),
                static_cast<long long>(date.month), static_cast<long long>(date.day));
  return text;
}

// The header's date as YYYY-MM-DD, or as stored (at most 10 characters)
// when it is no MM/DD/YY date.
char* ShownDate(char* at, const messptr& header) {
  const std::string_view stored = TextOf(header.date);
  const bool date = stored.size() >= 8 && stored[2] == '/' && stored[5] == '/' &&
                    std::all_of(stored.begin(), stored.begin() + 8, [](char c) {
                      return c == '/' || (c >= '0' && c <= '9');
                    });
  if (!date) return Padded(at, stored.substr(0, 10), 10);
  const int year = (stored[6] - '0') * 10 + (stored[7] - '0');
  at = Put(at, year < 80 ? "20" : "19");
  const char iso[8] = {stored[6], stored[7], '-', stored[0], stored[1], '-', stored[3], stored[4]};
  return Put(at, std::string_view(iso, sizeof iso));
}

// The header's date as ParseDosDate reads it, the common "MM/DD/YY" read
// straight from its digits (the conference list reads every header).
msgbase::DosDate HeaderDate(const messptr& header) {
  const char* d = header.date;
  const auto digit = [&](int i) { return d[i] >= '0' && d[i] <= '9'; };
  if (digit(0) && digit(1) && d[2] == '/' && digit(3) && digit(4) && d[5] == '/' && digit(6) &&
      digit(7) && !digit(8)) {
    return {(d[0] - '0') * 10 + (d[1] - '0'), (d[3] - '0') * 10 + (d[4] - '0'),
            (d[6] - '0') * 10 + (d[7] - '0')};
  }
  return msgbase::ParseDosDate(header.date);
}

std::optional<int> TerminalColumns() {
  if (::isatty(STDOUT_FILENO) == 0) return std::nullopt;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace

void ListConferences(const installation::Installation& installation,
                     const std::vector<messconf>& conferences, TextProblems& problems) {
  std::size_t name_width = 4;
  for (const messconf& record : conferences) {
    name_width = std::max(name_width, TextOf(record.desc).size());
  }
  // In a narrow terminal the names give way.
  constexpr std::size_t kFixedColumns = 4 + 2 + 2 + 8 + 2 + 7 + 2 + 10 + 2 + 10 + 2 + 10;
  if (const std::optional<int> columns = TerminalColumns()) {
    const auto width = static_cast<std::size_t>(*columns);
    if (width < kFixedColumns + name_width + 1) {
      name_width = std::max<std::size_t>(12, width > kFixedColumns + 1 ? width - kFixedColumns - 1 : 0);
    }
  }
  // Numbers may be wider than their columns.
  Lines lines(kFixedColumns + name_width + 3 * 20);
  char* at = Put(lines.Start(), "Conf  ");
  at = Padded(at, "Name", name_width);
  lines.End(Put(at, "  Messages  Highest  Oldest      Newest      Text bytes"));
  for (std::size_t i = 0; i < conferences.size(); ++i) {
    const auto conference = static_cast<std::int64_t>(i + 1);
    HeaderReader headers;
    const Opened opened = headers.Open(installation, conference);
    std::optional<msgbase::DosDate> oldest, newest;
    messptr header{};
    while (headers.Next(header)) {
      const msgbase::DosDate date = HeaderDate(header);
      if (!oldest || msgbase::DateBefore(date, *oldest)) oldest = date;
      if (!newest || msgbase::DateBefore(*newest, date)) newest = date;
    }
    if (opened == Opened::kFailed || headers.failed()) {
      problems.Fail(WorkLabel(msgbase::ConferenceFileName(conference, "PTR")) + " cannot be read");
    }
    const std::int64_t text_bytes = std::max<std::int64_t>(
        0, dos::FileLength(installation.WorkFile(msgbase::ConferenceFileName(conference, "TXT"))));
    at = Number(lines.Start(), conference, 4);
    at = Field(Put(at, "  "), TextOf(conferences[i].desc), name_width);
    at = Number(Put(at, "  "), headers.count(), 8);
    at = Number(Put(at, "  "), conferences[i].highest, 7);
    at = Padded(Put(at, "  "), oldest ? IsoDate(*oldest) : "-", 10);
    at = Padded(Put(at, "  "), newest ? IsoDate(*newest) : "-", 10);
    lines.End(Number(Put(at, "  "), text_bytes, 10));
  }
}

void ListMessages(const installation::Installation& installation, std::int64_t conference,
                  TextProblems& problems) {
  // From and To hold up to 30 characters, Subject 40; in a narrow terminal
  // they share what the fixed columns leave, down to 8 characters each and
  // 10 for the subject (a line of 69 columns).
  std::size_t from_width = 30, to_width = 30, subject_width = 40;
  constexpr std::size_t kFixedColumns = 7 + 2 + 10 + 2 + 2 + 2 + 2 + 6 + 2 + 8;
  constexpr std::size_t kLeastName = 8, kLeastSubject = 10;
  if (const std::optional<int> columns = TerminalColumns()) {
    const auto width = static_cast<std::size_t>(*columns);
    const std::size_t room = std::max(width > kFixedColumns ? width - kFixedColumns - 1 : 0,
                                      2 * kLeastName + kLeastSubject);
    if (room < from_width + to_width + subject_width) {
      from_width = to_width = std::max(kLeastName, room * 3 / 10);
      subject_width = std::max(kLeastSubject, room - from_width - to_width);
    }
  }
  HeaderReader headers;
  if (headers.Open(installation, conference) == Opened::kFailed) {
    problems.Fail(WorkLabel(msgbase::ConferenceFileName(conference, "PTR")) + " cannot be opened");
    return;
  }
  // Numbers may be wider than their columns.
  Lines lines(kFixedColumns + from_width + to_width + subject_width + 2 * 20);
  char* at = Put(lines.Start(), " Number  Date        ");
  at = Padded(at, "From", from_width);
  at = Padded(Put(at, "  "), "To", to_width);
  at = Padded(Put(at, "  "), "Subject", subject_width);
  lines.End(Put(at, "  Flags   Reply to"));
  messptr header{};
  while (headers.Next(header)) {
    at = Number(lines.Start(), header.number, 7);
    at = ShownDate(Put(at, "  "), header);
    at = Field(Put(at, "  "), TextOf(header.from), from_width);
    at = Field(Put(at, "  "), TextOf(header.to), to_width);
    at = Field(Put(at, "  "), TextOf(header.subject), subject_width);
    at = Put(at, "  ");
    *at++ = header.priv ? 'P' : '-';
    *at++ = header.deld ? 'D' : '-';
    *at++ = header.received ? 'R' : '-';
    *at++ = header.perm ? 'K' : '-';
    *at++ = header.echo ? 'E' : '-';
    *at++ = TextOf(header.attached).empty() ? '-' : 'A';
    if (header.origin != 0) at = Number(Put(at, "  "), header.origin, 8);
    lines.End(at);
  }
  if (headers.failed()) {
    problems.Fail(WorkLabel(msgbase::ConferenceFileName(conference, "PTR")) +
                  " cannot be read whole");
  }
}
