// Text the programs print on stdout and stderr. The BBS's texts are code page
// 437; they go out in the user's character set, and counters that overwrite
// themselves with "\r" become finished lines where nobody watches a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace dos {

enum class Charset {
  kUtf8,   // CP437 converted to UTF-8
  kCp437,  // the bytes as they are
};

// The character set of what we print: ORVBBS_CHARSET=cp437 (or utf-8) when
// set; otherwise UTF-8 when the locale (LC_ALL, LC_CTYPE, LANG) says so, and
// the raw CP437 bytes under the C or POSIX locale. Decided once per run.
Charset OutputCharset();

// CP437 text in the output character set. Bytes below 0x80 (ASCII and the
// control codes "\r", "\n", "\t" ...) stay as they are.
std::string ToOutputCharset(std::string_view cp437);

// CP437 text appended to `out` as UTF-8, whatever the output's character
// set (for formats that are UTF-8 by definition).
void AppendUtf8(std::string_view cp437, std::string& out);

// Text typed or read in the user's character set (the output's, above) as
// CP437: UTF-8 is decoded and each character looked up in code page 437
// (characters below 0x80 stay as they are); under CP437 the bytes stay. On
// success `cp437` holds the text and the result is empty; otherwise it says
// which character cannot be had ("'€' (U+20AC) is not in code page 437",
// "a byte 0xFF that is not UTF-8") and `cp437` holds the text before it.
std::string FromInputCharset(std::string_view text, std::string& cp437);

// Writes CP437 text to the stream in the output character set.
void WriteText(std::FILE* stream, std::string_view cp437);

// Console output of CP437 text whose counters overwrite themselves with
// "\r". To a terminal the text goes as it is. Elsewhere (a file, a pipe,
// cron's mail) it goes as finished lines, built as a terminal would show
// them: a line overwritten with "\r" is written once, as it last stood.
// Either way the finished lines are the run's report (run_report.h).
class ConsoleText {
 public:
  explicit ConsoleText(std::FILE* stream);  // lines unless the stream is a terminal
  ConsoleText(std::FILE* stream, bool lines);
  ~ConsoleText() { Finish(); }
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

  void Write(std::string_view cp437);
  // Ends a line that has not been ended yet (lines only) and flushes.
  void Finish();
  // True while a line has been started but not ended.
  bool InLine() const { return !line_.empty(); }

 private:
  std::FILE* stream_;
  bool lines_;
  std::string line_;        // the line being built
  std::size_t column_ = 0;  // where the next character lands in line_
};

}  // namespace dos
