// libFuzzer target: any bytes as a release 3.3 text (an implode stream) are
// either refused or recoded into a 4.0 record that fits the packer's buffer
// and decodes to exactly what the stream held.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "dcl/dcl.h"
#include "lzss/lzss.h"
#include "message33.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65535) return 0;
  const std::vector<char> stream(data, data + size);
  static up33to40::RecompressWork work;
  static dcl::ExplodeWork explode_work;
  static lzss::DecodeWork decode_work;
  up33to40::TextRecord record;
  if (up33to40::RecompressText(stream, work, record) != up33to40::Recompress::kDone) return 0;
  if (record.data.size() > up33to40::kMaxStoredBytes) std::abort();

  const dcl::Exploded text = dcl::Explode(stream, 65535, explode_work);
  if (text.status != dcl::Status::kOk) std::abort();
  std::span<const char> stored = record.data;
  if (record.method == kTextLzss) {
    const lzss::Decoded decoded = lzss::Decode(record.data, 65535, decode_work);
    if (decoded.status != lzss::Status::kOk) std::abort();
    stored = decoded.bytes;
  } else if (record.method != kTextPlain) {
    std::abort();
  }
  if (!std::equal(stored.begin(), stored.end(), text.bytes.begin(), text.bytes.end())) std::abort();
  return 0;
}
