#include "listing.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "dos/console_text.h"
#include "dos/dos.h"
#include "message_base_reader.h"
#include "messages/message_base.h"
#include "messages/message_date.h"
#include "records/text.h"

namespace {

// Output in blocks: a conference of a million messages is a million lines.
class Lines {
 public:
  ~Lines() { Flush(); }
  std::string& text() { return text_; }
  void EndLine() {
    text_ += '\n';
    if (text_.size() >= (1 << 16)) Flush();
  }
  void Flush() {
    if (dos::OutputCharset() == dos::Charset::kCp437) {
      std::fwrite(text_.data(), 1, text_.size(), stdout);
    } else {
      dos::WriteText(stdout, text_);
    }
    text_.clear();
  }

 private:
  std::string text_;
};

void Pad(std::string& out, std::string_view text, std::size_t width, bool right = false) {
  const std::size_t fill = width > text.size() ? width - text.size() : 0;
  if (right) out.append(fill, ' ');
  out.append(text);
  if (!right) out.append(fill, ' ');
}

// A field cut to `width` columns; a cut one ends in '»' (CP437 0xAF).
void Field(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() > width) {
    out.append(text.substr(0, width - 1));
    out += '\xAF';
    return;
  }
  Pad(out, text, width);
}

// A number right-aligned in `width` columns, without a string of its own
// (a listing formats a million of them).
void Number(std::string& out, std::int64_t value, std::size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) out.append(width - length, ' ');
  out.append(digits, length);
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
void ShownDate(std::string& out, const messptr& header) {
  const std::string_view stored = TextOf(header.date);
  const bool date = stored.size() >= 8 && stored[2] == '/' && stored[5] == '/' &&
                    std::all_of(stored.begin(), stored.begin() + 8, [](char c) {
                      return c == '/' || (c >= '0' && c <= '9');
                    });
  if (!date) {
    Pad(out, stored.substr(0, 10), 10);
    return;
  }
  const int year = (stored[6] - '0') * 10 + (stored[7] - '0');
  out.append(year < 80 ? "20" : "19");
  const char iso[8] = {stored[6], stored[7], '-', stored[0], stored[1], '-', stored[3], stored[4]};
  out.append(iso, sizeof iso);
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
  Lines lines;
  std::string& out = lines.text();
  out += "Conf  ";
  Pad(out, "Name", name_width);
  out += "  Messages  Highest  Oldest      Newest      Text bytes";
  lines.EndLine();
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
    Pad(out, std::to_string(conference), 4, true);
    out += "  ";
    Field(out, TextOf(conferences[i].desc), name_width);
    out += "  ";
    Pad(out, std::to_string(headers.count()), 8, true);
    out += "  ";
    Pad(out, std::to_string(conferences[i].highest), 7, true);
    out += "  ";
    Pad(out, oldest ? IsoDate(*oldest) : "-", 10);
    out += "  ";
    Pad(out, newest ? IsoDate(*newest) : "-", 10);
    out += "  ";
    Pad(out, std::to_string(text_bytes), 10, true);
    lines.EndLine();
  }
}

void ListMessages(const installation::Installation& installation, std::int64_t conference,
                  TextProblems& problems) {
  // From and To hold up to 30 characters, Subject 40; in a narrow terminal
  // they share what the fixed columns leave.
  std::size_t from_width = 30, to_width = 30, subject_width = 40;
  constexpr std::size_t kFixedColumns = 7 + 2 + 10 + 2 + 2 + 2 + 2 + 6 + 2 + 8;
  if (const std::optional<int> columns = TerminalColumns()) {
    const std::size_t room = static_cast<std::size_t>(*columns) > kFixedColumns + 30
                                 ? static_cast<std::size_t>(*columns) - kFixedColumns - 1
                                 : 30;
    if (room < from_width + to_width + subject_width) {
      from_width = to_width = std::max<std::size_t>(8, room * 3 / 10);
      subject_width = std::max<std::size_t>(10, room - from_width - to_width);
    }
  }
  HeaderReader headers;
  if (headers.Open(installation, conference) == Opened::kFailed) {
    problems.Fail(WorkLabel(msgbase::ConferenceFileName(conference, "PTR")) + " cannot be opened");
    return;
  }
  Lines lines;
  std::string& out = lines.text();
  out += " Number  Date        ";
  Pad(out, "From", from_width);
  out += "  ";
  Pad(out, "To", to_width);
  out += "  ";
  Pad(out, "Subject", subject_width);
  out += "  Flags   Reply to";
  lines.EndLine();
  messptr header{};
  while (headers.Next(header)) {
    Number(out, header.number, 7);
    out += "  ";
    ShownDate(out, header);
    out += "  ";
    Field(out, TextOf(header.from), from_width);
    out += "  ";
    Field(out, TextOf(header.to), to_width);
    out += "  ";
    Field(out, TextOf(header.subject), subject_width);
    out += "  ";
    out += header.priv ? 'P' : '-';
    out += header.deld ? 'D' : '-';
    out += header.received ? 'R' : '-';
    out += header.perm ? 'K' : '-';
    out += header.echo ? 'E' : '-';
    out += TextOf(header.attached).empty() ? '-' : 'A';
    if (header.origin != 0) {
      out += "  ";
      Number(out, header.origin, 8);
    }
    lines.EndLine();
  }
  if (headers.failed()) {
    problems.Fail(WorkLabel(msgbase::ConferenceFileName(conference, "PTR")) +
                  " cannot be read whole");
  }
}
