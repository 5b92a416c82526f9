#include "dos/console_text.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dos/cp437.h"
#include "dos/run_report.h"

namespace dos {
namespace {

Charset CharsetOfEnvironment() {
  if (const char* wanted = std::getenv("ORVBBS_CHARSET"); wanted != nullptr && *wanted != '\0') {
    if (::strcasecmp(wanted, "cp437") == 0) return Charset::kCp437;
    if (::strcasecmp(wanted, "utf-8") == 0 || ::strcasecmp(wanted, "utf8") == 0) {
      return Charset::kUtf8;
    }
  }
  // The user's locale, read without changing the program's own.
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return Charset::kCp437;
  const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, user), "UTF-8") == 0;
  ::freelocale(user);
  return utf8 ? Charset::kUtf8 : Charset::kCp437;
}

}  // namespace

Charset OutputCharset() {
  static const Charset charset = CharsetOfEnvironment();
  return charset;
}

std::string ToOutputCharset(std::string_view cp437) {
  if (OutputCharset() == Charset::kCp437) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      out += c;
    } else {
      const Utf8Glyph& glyph = kCp437Utf8[code];
      out.append(glyph.data(), Utf8Length(glyph));
    }
  }
  return out;
}

void WriteText(std::FILE* stream, std::string_view cp437) {
  const std::string text = ToOutputCharset(cp437);
  std::fwrite(text.data(), 1, text.size(), stream);
}

ConsoleText::ConsoleText(std::FILE* stream) : ConsoleText(stream, !::isatty(::fileno(stream))) {}

ConsoleText::ConsoleText(std::FILE* stream, bool lines) : stream_(stream), lines_(lines) {}

void ConsoleText::Write(std::string_view cp437) {
  if (!lines_) {
    WriteText(stream_, cp437);
    std::fflush(stream_);
  }
  for (const char c : cp437) {
    if (c == '\r') {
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
