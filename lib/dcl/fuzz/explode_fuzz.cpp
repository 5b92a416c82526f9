// libFuzzer target: Explode of any bytes must end with a status and stay in
// bounds; Implode of the same bytes (mode and dictionary from the first byte)
// must explode back to them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "dcl/dcl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 100000) return 0;
  static dcl::ImplodeWork implode_work;
  static dcl::ExplodeWork explode_work;
  const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);

  const std::size_t capacity = size == 0 ? 0 : std::size_t{data[0]} * 700;
  if (dcl::Explode(bytes, capacity, explode_work).bytes.size() > capacity) std::abort();

  const auto mode = size != 0 && (data[0] & 1) ? dcl::LiteralMode::kAscii : dcl::LiteralMode::kBinary;
  const auto dictionary =
      static_cast<dcl::Dictionary>(4 + (size == 0 ? 0 : (data[0] >> 1) % 3));
  const std::span<const char> stream = dcl::Implode(bytes, mode, dictionary, implode_work);
  if (stream.size() > dcl::MaxImplodedBytes(size)) std::abort();
  const dcl::Exploded back = dcl::Explode(stream, size, explode_work);
  if (back.status != dcl::Status::kOk || back.bytes.size() != size ||
      (size != 0 && std::memcmp(back.bytes.data(), data, size) != 0))
    std::abort();
  return 0;
}
