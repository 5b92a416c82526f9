#include "message21.h"

#include <cstring>

#include "data/text.h"
#include "dcl/dcl.h"
#include "lzss/memblock.h"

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
  bool after_nul = false;
  for (;;) {
    const int c = txt.Get();
    if (c < 0) return txt.Failed() ? TextRead::kUnreadable : TextRead::kWhole;
    if (c == 0 && after_nul) return TextRead::kWhole;
    if (text.size() == kMaxPlainBytes) return TextRead::kTooLong;
    text.push_back(static_cast<char>(c));
    after_nul = c == 0;
  }
}

Implode ImplodeText(const std::vector<char>& text, std::vector<char>& stream) {
  static std::vector<char> work(kImplodeWorkBytes);
  stream.resize(65535);
  memory_source(text.data(), static_cast<unsigned short>(text.size()));
  memory_sink(stream.data(), static_cast<unsigned short>(stream.size()));
  unsigned type = kDclAscii;
  unsigned dictionary_bytes = 1024;
  const DclResult result = implode(READFILE, WRITEFILE, work.data(), nullptr, &type, &dictionary_bytes);
  if (ooverflow) return Implode::kTooLong;
  if (result != DclResult::ok) return Implode::kCodecError;
  stream.resize(olength);
  return olength > kMaxStreamBytes ? Implode::kTooLong : Implode::kDone;
}

}  // namespace up21to30
