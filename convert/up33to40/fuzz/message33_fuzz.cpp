// libFuzzer target: any bytes as a release 3.3 text (an implode stream) are
// either refused or recoded into a 4.0 record that fits the packer's buffer
// and decodes to exactly what the stream held.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dcl/dcl.h"
#include "lzss/lzss.h"
#include "lzss/memblock.h"
#include "message33.h"

namespace {

// The stream's text, or false when it does not explode.
bool Exploded(const std::vector<char>& stream, std::vector<char>& text) {
  std::vector<char> work(kExplodeWorkBytes);
  text.assign(65535, '\0');
  memory_source(stream.data(), static_cast<unsigned short>(stream.size()));
  memory_sink(text.data(), static_cast<unsigned short>(text.size()));
  if (explode(READFILE, WRITEFILE, work.data(), nullptr) != DclResult::ok || ooverflow) return false;
  text.resize(olength);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65535) return 0;
  if (size >= 4) {
    const std::uint8_t head[4] = {data[0], data[1], data[2], data[3]};
    up33to40::IsRelease40Record(head);
  }
  const std::vector<char> stream(data, data + size);
  up33to40::TextRecord record;
  if (up33to40::RecompressText(stream, record) != up33to40::Recompress::kDone) return 0;
  if (record.data.size() > up33to40::kMaxStoredBytes) std::abort();

  std::vector<char> text;
  if (!Exploded(stream, text)) std::abort();
  std::vector<char> stored = record.data;
  if (record.method == kTextLzss) {
    std::vector<char> work(kLzssEncodeWorkBytes);
    stored.assign(65535, '\0');
    memory_source(record.data.data(), static_cast<unsigned short>(record.data.size()));
    memory_sink(stored.data(), static_cast<unsigned short>(stored.size()));
    lzss_decode(work.data());
    if (lzss_status() != LzssStatus::ok) std::abort();
    stored.resize(olength);
  } else if (record.method != kTextPlain) {
    std::abort();
  }
  if (stored != text) std::abort();
  return 0;
}
