/*
 * Builds mail header values, dates and bodies from CP437 text, keeping no state between calls.
 * Names and subjects go through UTF-8 to a quoted string or encoded words, while the address part
 * is filtered straight from the CP437 bytes. Dates go through MessageTime to a time_t, which the
 * three date writers then render by way of Formatted in local time.
 */
#include "mail_format.h"

#include <cstring>

#include "dos/console_text.h"

void AppendUtf8FromCp437(std::string_view cp437, std::string& out) { dos::AppendUtf8(cp437, out); }

std::string Utf8FromCp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  AppendUtf8FromCp437(cp437, out);
  return out;
}

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The characters besides letters and digits that an atom may hold (RFC 5322).
bool IsAtomSymbol(char c) { return c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr; }

// Tells whether a value may stand unencoded. Bytes of 0x80 and above fail whether char is signed
// or not, and "=?" fails because a mail reader could take it for the start of an encoded word. An
// empty text passes.
bool IsPrintableAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return text.find("=?") == std::string_view::npos;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become four characters, with '=' in place of those that have no input byte. The
// single byte "A" (0x41) gives the indexes 16 and 16, hence "QQ==".
std::string Base64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[(group >> 18) & 63];
    out += kBase64[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[group & 63] : '=';
  }
  return out;
}

std::string Formatted(const char* format, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  // strftime returns 0 when the result does not fit, which gives an empty string.
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

// Returns -1 when two digits are not there, also past the end of the text, so callers can reject
// it with their range checks.
int TwoDigits(std::string_view text, std::size_t at) {
  if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
      text[at + 1] > '9') {
    return -1;
  }
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February belong to the year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era is 400 years, or 146097 days. For 1970-01-01 the year is 1969, era 4, year_of_era 369
  // and day_of_year 306, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::string Slug(std::string_view cp437, std::string_view fallback) {
  std::string slug;
  bool gap = false;
  for (const char c : cp437) {
    if (IsAsciiAlnum(c)) {
      // The '-' is written only once another kept character follows, so none can end up at the
      // start or the end.
      if (gap && !slug.empty()) slug += '-';
      slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return slug.empty() ? std::string(fallback) : slug;
}

std::string LocalPart(std::string_view cp437_name) {
  std::string local;
  bool gap = false;
  for (const char c : cp437_name) {
    if (IsAsciiAlnum(c) || IsAtomSymbol(c)) {
      if (gap && !local.empty()) local += '.';
      local += c;
      // Characters that are neither kept nor a space or dot are dropped without making a break:
      // "J. R. (Bob)" gives "J.R.Bob". Writing dots only between kept characters avoids the
      // leading, trailing and doubled dots an atom sequence forbids.
      gap = false;
    } else if (c == ' ' || c == '.') {
      gap = true;
    }
  }
  return local.empty() ? "unknown" : local;
}

std::string EncodedWords(std::string_view utf8) {
  if (IsPrintableAscii(utf8)) return std::string(utf8);
  // 45 bytes give 60 base64 characters, 72 with "=?utf-8?B?" and "?=".
  constexpr std::size_t kChunkBytes = 45;
  std::string out;
  std::size_t start = 0;
  while (start < utf8.size()) {
    // If a two-byte character fills bytes 44 and 45, end moves back from 45 to 44 and the next
    // word begins with that character. Each word must decode to whole characters by itself.
    std::size_t end = std::min(utf8.size(), start + kChunkBytes);
    // Never split a character: back up to the start of a UTF-8 sequence.
    while (end < utf8.size() && end > start &&
           (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (!out.empty()) out += "\n ";
    out += "=?utf-8?B?" + Base64(utf8.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string MailAddress(std::string_view cp437_name, std::string_view domain) {
  const std::string name = Utf8FromCp437(cp437_name);
  std::string display;
  if (IsPrintableAscii(name)) {
    display = "\"";
    for (const char c : name) {
      // Inside a quoted string these two would end it or escape the next character.
      if (c == '"' || c == '\\') display += '\\';
      display += c;
    }
    display += '"';
  } else {
    // Encoded words stay outside quotes, since mail readers do not decode them within a quoted
    // string.
    display = EncodedWords(name);
  }
  return display + " <" + LocalPart(cp437_name) + "@" + std::string(domain) + ">";
}

std::optional<std::time_t> MessageTime(std::string_view date) {
  if (date.size() < 8 || date[2] != '/' || date[5] != '/') return std::nullopt;
  const int month = TwoDigits(date, 0), day = TwoDigits(date, 3), year = TwoDigits(date, 6);
  // A year of -1 means its digits were missing or malformed.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  std::size_t at = 8;
  while (at < date.size() && date[at] == ' ') ++at;
  if (at < date.size()) {
    hour = TwoDigits(date, at);
    // A missing colon sets -1, which discards the whole time below. In "12/15/24 09:30" the hour
    // is read at 9 and the minute at 12; nothing follows, so the seconds stay 0.
    minute = at + 2 < date.size() && date[at + 2] == ':' ? TwoDigits(date, at + 3) : -1;
    if (at + 5 < date.size() && date[at + 5] == ':') second = TwoDigits(date, at + 6);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
      hour = minute = second = 0;  // not a time: the date alone
    }
  }
  // The civil date as seconds, then moved by the zone's offset at that
  // moment: mktime would look the zone up afresh for every message.
  const int full_year = year < 80 ? 2000 + year : 1900 + year;
  const bool leap = full_year % 4 == 0 && (full_year % 100 != 0 || full_year % 400 == 0);
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 02/29/24 passes, but 02/29/23 has 29 > 28 and gives nothing.
  if (day > kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  const std::time_t civil = DaysFromCivil(full_year, month, day) * 86400 + hour * 3600 +
                            minute * 60 + second;
  std::tm local{};
  std::time_t when = civil;
  localtime_r(&when, &local);
  // tm_gmtoff is seconds east of UTC. The first lookup treats the civil time as if it were UTC;
  // the second uses the corrected moment, which may fall on the other side of a clock change. At
  // +01:00, 09:30 becomes 08:30 UTC.
  when = civil - local.tm_gmtoff;
  localtime_r(&when, &local);
  return civil - local.tm_gmtoff;  // the offset in force at the message's moment
}

std::string Rfc5322Date(std::time_t when) { return Formatted("%a, %d %b %Y %H:%M:%S %z", when); }

std::string FromLineDate(std::time_t when) { return Formatted("%a %b %e %H:%M:%S %Y", when); }

std::string Iso8601(std::time_t when) {
  std::string text = Formatted("%Y-%m-%dT%H:%M:%S%z", when);
  text.insert(text.size() - 2, ":");  // +0100 -> +01:00
  return text;
}

void AppendMboxrdBody(std::string_view nul_lines, std::string& out) {
  std::size_t start = 0;
  while (start < nul_lines.size()) {
    std::size_t end = nul_lines.find('\0', start);
    if (end == std::string_view::npos) end = nul_lines.size();
    const std::string_view line = nul_lines.substr(start, end - start);
    // An empty line or one of '>' alone gives npos and is left as it is. ">From me" becomes
    // ">>From me", while "From: me" lacks the space and stays unchanged.
    const std::size_t quotes = line.find_first_not_of('>');
    if (quotes != std::string_view::npos && line.substr(quotes, 5) == "From ") out += '>';
    AppendUtf8FromCp437(line, out);
    out += '\n';
    // Steps over the NUL, so a text that ends in one gets no extra blank line, while two NULs in a
    // row do make one.
    start = end + 1;
  }
}
