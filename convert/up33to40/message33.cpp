/*
 * Turns one conference record and one message text from their 3.3 form into their 4.0 form, in
 * memory, without touching a file. A text is exploded, encoded as LZSS and kept either in that
 * form or plain, so it can be refused by the decoding or by the size check at the end.
 */
#include "message33.h"

#include <algorithm>
#include <iterator>

#include "messages/message_base.h"
#include "records/text.h"

namespace up33to40 {

namespace {
// Longest decoded text taken: what the 16-bit counts of the original's
// memory blocks could hold.
constexpr std::size_t kMaxPlainBytes = 65535;
}

messconf WidenConference(const messconf30& old) {
  messconf record{};
  record.sec = old.sec;
  record.netmail = old.netmail;
  record.del = old.del;
  record.backup = old.backup;
  record.days = old.days;
  record.priv = old.priv;
  record.fido = old.fido;
  record.alias = 0;
  record.postsec = old.sec;
  record.privmess = 0;
  // The copies below take their length from the old arrays, so a shorter new array would be
  // overrun.
  static_assert(sizeof record.desc == sizeof old.desc && sizeof record.network == sizeof old.network);
  std::copy(std::begin(old.desc), std::end(old.desc), std::begin(record.desc));
  std::copy(std::begin(old.network), std::end(old.network), std::begin(record.network));
  record.highest = old.highest;
  return record;
}

Recompress RecompressText(std::span<const char> stream, RecompressWork& work,
                          TextRecord& record) {
  const dcl::Exploded plain = dcl::Explode(stream, kMaxPlainBytes, work.explode);
  if (plain.status == dcl::Status::kOutputFull) return Recompress::kTooLong;
  if (plain.status != dcl::Status::kOk) return Recompress::kCorrupt;

  const std::span<const char> coded = lzss::Encode(plain.bytes, work.encode);
  if (msgbase::ShouldStoreLzss(static_cast<std::uint32_t>(coded.size()),
                               static_cast<std::uint32_t>(plain.bytes.size()))) {
    record.method = kTextLzss;
    record.data.assign(coded.begin(), coded.end());
  } else {
    record.method = kTextPlain;
    record.data.assign(plain.bytes.begin(), plain.bytes.end());
  }
  // The limit applies to the form chosen: a text of 50000 bytes kept as 30000 coded ones passes,
  // while the same text kept plain is too long.
  return record.data.size() > kMaxStoredBytes ? Recompress::kTooLong : Recompress::kDone;
}

}  // namespace up33to40
