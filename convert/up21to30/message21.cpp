/*
 * Turns 2.1 records and message texts into their 3.0 forms. The two Widen functions start from a
 * zeroed record and copy field by field, so a field not set here stays 0. A text passes from
 * ReadOldText to ImplodeText, and each checks its own limit: plain bytes in the first, the
 * compressed stream in the second.
 */
#include "message21.h"

#include <cstring>

#include "records/text.h"

namespace up21to30 {

messconf30 WidenConference(const omessconf& old) {
  messconf30 record{};
  record.sec = old.sec;
  record.netmail = old.netmail;
  record.del = old.del;
  record.backup = old.backup;
  record.days = old.days;
  record.priv = old.priv;
  record.fido = 0;
  SetText(record.desc, TextOf(old.desc));
  SetText(record.network, TextOf(old.network));
  record.highest = old.highest;
  return record;
}

messptr30 WidenHeader(const omessptr& old, std::int32_t text_offset) {
  messptr30 header{};
  SetText(header.date, TextOf(old.date));
  SetText(header.from, TextOf(old.from));
  SetText(header.to, TextOf(old.to));
  SetText(header.subject, TextOf(old.subject));
  header.echo = old.echo;
  header.thread = old.thread;
  header.priv = old.priv;
  header.deld = old.deld;
  header.received = old.received;
  header.offset = text_offset;
  header.number = old.number;
  header.origin = old.origin;
  return header;
}

TextRead ReadOldText(convert::InputFile& txt, std::int64_t offset, std::vector<char>& text) {
  text.clear();
  if (offset < 0 || offset >= txt.Length() || !txt.Seek(offset)) return TextRead::kUnreadable;
  // Filled in place, then copied out at its length.
  thread_local std::vector<char> scratch(kMaxPlainBytes);
  std::size_t size = 0;
  TextRead result = TextRead::kWhole;
  bool after_nul = false;
  for (;;) {
    const int c = txt.Get();
    if (c < 0) {
      if (txt.Failed()) result = TextRead::kUnreadable;
      break;
    }
    // A NUL straight after a NUL is the closing empty line: "A", NUL, "B", NUL, NUL gives 4 bytes.
    // Testing this before the size lets a text of exactly 65535 bytes still count as whole.
    if (c == 0 && after_nul) break;
    if (size == kMaxPlainBytes) {
      result = TextRead::kTooLong;
      break;
    }
    scratch[size++] = static_cast<char>(c);
    after_nul = c == 0;
  }
  text.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(size));
  return result;
}

Implode ImplodeText(std::span<const char> text, dcl::ImplodeWork& work,
                    std::vector<char>& stream) {
  const std::span<const char> coded =
      dcl::Implode(text, dcl::LiteralMode::kAscii, dcl::Dictionary::k1024, work);
  // Tested before the copy, so on kTooLong `stream` keeps what it held before.
  if (coded.size() > kMaxStreamBytes) return Implode::kTooLong;
  stream.assign(coded.begin(), coded.end());
  return Implode::kDone;
}

}  // namespace up21to30
