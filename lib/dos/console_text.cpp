/*
 * Converts between code page 437, used inside the program, and the character set of the outside
 * world, which is chosen once per process. ConsoleText passes text to a stream and also rebuilds
 * it into finished lines: on a terminal the text appears at once and the lines go to LogText,
 * otherwise only whole lines go out, through ReportText. Finish must follow the last Write, or an
 * unfinished line is left unreported.
 */
#include "dos/console_text.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dos/cp437.h"
#include "dos/run_report.h"

namespace dos {
namespace {

Charset CharsetOfEnvironment() {
  // An unset, empty or unrecognised value falls through to the locale.
  if (const char* wanted = std::getenv("ORVBBS_CHARSET"); wanted != nullptr && *wanted != '\0') {
    if (::strcasecmp(wanted, "cp437") == 0) return Charset::kCp437;
    if (::strcasecmp(wanted, "utf-8") == 0 || ::strcasecmp(wanted, "utf8") == 0) {
      return Charset::kUtf8;
    }
  }
  // The user's locale, read without changing the program's own.
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return Charset::kCp437;
  // The comparison must come before freelocale, since the returned string may belong to the locale
  // object.
  const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, user), "UTF-8") == 0;
  ::freelocale(user);
  return utf8 ? Charset::kUtf8 : Charset::kCp437;
}

}  // namespace

Charset OutputCharset() {
  // The environment is read on the first call only; later changes to it have no effect.
  static const Charset charset = CharsetOfEnvironment();
  return charset;
}

void AppendUtf8(std::string_view cp437, std::string& out) {
  // Runs of ASCII go over whole, found eight bytes at a time; only the
  // bytes from 0x80 up are looked up.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // Bytes from start up to i are ASCII not yet appended. For "ab", 0x81, "c": at i = 2 "ab" is
  // flushed, the glyph follows, start becomes 3, and the final append adds "c".
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < cp437.size()) {
    if (i + 8 <= cp437.size()) {
      std::uint64_t word;
      std::memcpy(&word, cp437.data() + i, sizeof word);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    const auto code = static_cast<unsigned char>(cp437[i]);
    if (code >= 0x80) {
      out.append(cp437.data() + start, i - start);
      const Utf8Glyph& glyph = kCp437Utf8[code];
      out.append(glyph.data(), Utf8Length(glyph));
      start = i + 1;
    }
    ++i;
  }
  out.append(cp437.data() + start, cp437.size() - start);
}

std::string ToOutputCharset(std::string_view cp437) {
  if (OutputCharset() == Charset::kCp437) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 8);
  AppendUtf8(cp437, out);
  return out;
}

void WriteText(std::FILE* stream, std::string_view cp437) {
  const std::string text = ToOutputCharset(cp437);
  std::fwrite(text.data(), 1, text.size(), stream);
}

ConsoleText::ConsoleText(std::FILE* stream) : ConsoleText(stream, !::isatty(::fileno(stream))) {}

ConsoleText::ConsoleText(std::FILE* stream, bool lines) : stream_(stream), lines_(lines) {}

void ConsoleText::Write(std::string_view cp437) {
  // Raw text, carriage returns included, goes to the terminal and is flushed so that partial lines
  // show. The loop below still runs, to collect the lines for the log.
  if (!lines_) {
    WriteText(stream_, cp437);
    std::fflush(stream_);
  }
  for (const char c : cp437) {
    if (c == '\r') {
      // A carriage return keeps the line and only moves the column, so later characters overwrite
      // as on a screen: "10%\r20%\n" yields the single line "20%", while "100%\r5%\n" yields
      // "5%0%".
      column_ = 0;
    } else if (c == '\n') {
      line_ += '\n';
      if (lines_) {
        ReportText(stream_, line_);
      } else {
        LogText(line_);
      }
      line_.clear();
      column_ = 0;
    } else {
      // column_ stays at or below the line's size, so the other branch appends exactly at the
      // column.
      if (column_ < line_.size()) {
        line_[column_] = c;
      } else {
        line_ += c;
      }
      ++column_;
    }
  }
}

void ConsoleText::Finish() {
  if (!line_.empty()) {
    if (lines_) {
      // The added line end sends the partial line through the usual path, which also clears it.
      Write("\n");
    } else {
      LogText(line_ + "\n");  // the terminal keeps the line as it stands
      line_.clear();
      column_ = 0;
    }
  }
  std::fflush(stream_);
}

}  // namespace dos

namespace dos {

namespace {

// The code point of the UTF-8 sequence at `text[at]` and its length; a
// length of 0 for a sequence that is not UTF-8.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07;
  else return {0, 0};
  // A sequence cut off by the end of the text is refused before its continuation bytes are read.
  if (at + length > text.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms are refused by the smallest value for each length: C0 80 decodes to 0, below
  // 0x80 for two bytes. Surrogates and values past U+10FFFF fail too.
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {0, 0};
  }
  return {code, length};
}

}  // namespace

// Returns an empty string on success, otherwise the reason; cp437 then holds what was converted
// before the offending character.
std::string FromInputCharset(std::string_view text, std::string& cp437) {
  cp437.clear();
  if (OutputCharset() == Charset::kCp437) {
    cp437.assign(text);
    return {};
  }
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length] = DecodeUtf8(text, at);
    // Returning here also matters for progress, as a length of 0 would leave the loop at the same
    // byte.
    if (length == 0) {
      char why[64];
      std::snprintf(why, sizeof why, "a byte 0x%02X that is not UTF-8",
                    static_cast<unsigned char>(text[at]));
      return why;
    }
    const std::optional<unsigned char> mapped = Cp437FromUnicode(code);
    if (!mapped) {
      char why[96];
      std::snprintf(why, sizeof why, "'%.*s' (U+%04X) is not in code page 437",
                    static_cast<int>(length), text.data() + at, static_cast<unsigned>(code));
      return why;
    }
    cp437 += static_cast<char>(*mapped);
    at += length;
  }
  return {};
}

}  // namespace dos
