#include "message33.h"

#include <algorithm>
#include <iterator>

#include "data/text.h"
#include "dcl/dcl.h"
#include "lzss/lzss.h"
#include "lzss/memblock.h"

namespace up33to40 {

namespace {
// The memory sink's limit (16-bit counts).
constexpr std::size_t kBlockBytes = 65535;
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
  static_assert(sizeof record.desc == sizeof old.desc && sizeof record.network == sizeof old.network);
  std::copy(std::begin(old.desc), std::end(old.desc), std::begin(record.desc));
  std::copy(std::begin(old.network), std::end(old.network), std::begin(record.network));
  record.highest = old.highest;
  return record;
}

bool UseLzss(std::uint32_t coded_bytes, std::uint32_t plain_bytes) {
  if (coded_bytes <= 32767 && plain_bytes <= 32767) {
    return static_cast<std::int16_t>(coded_bytes) < static_cast<std::int16_t>(plain_bytes);
  }
  return coded_bytes < plain_bytes;
}

bool IsRelease40Record(const std::uint8_t (&head)[4]) { return head[2] <= 1 && head[3] == 0; }

Recompress RecompressText(const std::vector<char>& stream, TextRecord& record) {
  static std::vector<char> explode_work(kExplodeWorkBytes);
  static std::vector<char> lzss_work(kLzssEncodeWorkBytes);
  static std::vector<char> plain(kBlockBytes);
  static std::vector<char> coded(kBlockBytes);
  if (stream.size() > kBlockBytes) return Recompress::kTooLong;

  memory_source(stream.data(), static_cast<unsigned short>(stream.size()));
  memory_sink(plain.data(), static_cast<unsigned short>(plain.size()));
  const DclResult decoded = explode(READFILE, WRITEFILE, explode_work.data(), nullptr);
  if (ooverflow) return Recompress::kTooLong;
  if (decoded != DclResult::ok) return Recompress::kCorrupt;
  const std::uint32_t plain_bytes = olength;

  memory_source(plain.data(), static_cast<unsigned short>(plain_bytes));
  memory_sink(coded.data(), static_cast<unsigned short>(coded.size()));
  const std::uint32_t coded_bytes = lzss_encode(lzss_work.data());
  const bool coded_whole = lzss_status() == LzssStatus::ok;

  if (coded_whole && UseLzss(coded_bytes, plain_bytes)) {
    record.method = kTextLzss;
    record.data.assign(coded.data(), coded.data() + coded_bytes);
  } else {
    record.method = kTextPlain;
    record.data.assign(plain.data(), plain.data() + plain_bytes);
  }
  return record.data.size() > kMaxStoredBytes ? Recompress::kTooLong : Recompress::kDone;
}

}  // namespace up33to40
