// libFuzzer target: lzss_decode on any bytes must stay inside its output
// area, and whatever the input, encoding then decoding gives it back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lzss/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 30000) return 0;
  std::vector<char> work(kLzssEncodeWorkBytes);
  const auto length = static_cast<unsigned short>(size);
  const char* bytes = reinterpret_cast<const char*>(data);

  // Decode the bytes as a stream into an area sized from the first byte, so
  // that both full and overflowing areas are tried; the heap block is exactly
  // that size, so any write past it is caught.
  const unsigned short capacity = size == 0 ? 0 : static_cast<unsigned short>(data[0] * 160);
  std::vector<char> area(capacity);
  memory_source(bytes, length);
  memory_sink(area.data(), capacity);
  lzss_decode(work.data());
  if (olength > capacity) std::abort();

  std::vector<char> packed(size + size / 8 + 8);
  memory_source(bytes, length);
  memory_sink(packed.data(), static_cast<unsigned short>(packed.size()));
  lzss_encode(work.data());
  if (lzss_status() != LzssStatus::ok) std::abort();
  const unsigned short packed_length = olength;

  std::vector<char> plain(size);
  memory_source(packed.data(), packed_length);
  memory_sink(plain.data(), length);
  lzss_decode(work.data());
  if (lzss_status() != LzssStatus::ok || olength != size ||
      (size != 0 && std::memcmp(plain.data(), data, size) != 0))
    std::abort();
  return 0;
}
