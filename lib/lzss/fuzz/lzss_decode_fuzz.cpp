// libFuzzer target: Decode of any bytes must stay within its capacity, and
// whatever the input, encoding then decoding gives it back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "lzss/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 30000) return 0;
  static lzss::EncodeWork encode_work;
  static lzss::DecodeWork decode_work;
  const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);

  // Capacities from the first byte, so that both roomy and overflowing
  // outputs are tried.
  const std::size_t capacity = size == 0 ? 0 : std::size_t{data[0]} * 160;
  if (lzss::Decode(bytes, capacity, decode_work).bytes.size() > capacity) std::abort();

  const std::span<const char> stream = lzss::Encode(bytes, encode_work);
  if (stream.size() > lzss::MaxEncodedBytes(size)) std::abort();
  const lzss::Decoded back = lzss::Decode(stream, size, decode_work);
  if (back.status != lzss::Status::kOk || back.bytes.size() != size ||
      (size != 0 && std::memcmp(back.bytes.data(), data, size) != 0))
    std::abort();
  return 0;
}
