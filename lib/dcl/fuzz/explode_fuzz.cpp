// libFuzzer target: explode on any bytes must end with a result and stay in
// bounds; implode of the same bytes (mode and dictionary from the first
// byte) must explode back to them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dcl/dcl.h"

namespace {

struct Io {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::size_t piece;
  std::vector<std::uint8_t> output;
  std::size_t capacity;
};

unsigned read(char* buf, unsigned* size, void* param) {
  auto& io = *static_cast<Io*>(param);
  const std::size_t n = std::min({static_cast<std::size_t>(*size), io.piece, io.size - io.pos});
  std::copy_n(io.data + io.pos, n, buf);
  io.pos += n;
  return static_cast<unsigned>(n);
}

void write(char* buf, unsigned* size, void* param) {
  auto& io = *static_cast<Io*>(param);
  if (io.output.size() + *size > io.capacity) {
    *size = 0;
    return;
  }
  io.output.insert(io.output.end(), buf, buf + *size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 100000) return 0;
  std::vector<char> work(kImplodeWorkBytes);
  const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 64 * 61;

  Io raw{data, size, 0, piece, {}, 1u << 20};
  explode(read, write, work.data(), &raw);

  unsigned type = size == 0 ? 0 : data[0] & 1;
  unsigned dict = size == 0 ? 1024 : 1024u << (data[0] >> 1) % 3;
  Io source{data, size, 0, piece, {}, SIZE_MAX};
  if (implode(read, write, work.data(), &source, &type, &dict) != DclResult::ok) std::abort();
  Io back{source.output.data(), source.output.size(), 0, piece, {}, SIZE_MAX};
  if (explode(read, write, work.data(), &back) != DclResult::ok) std::abort();
  if (back.output != std::vector<std::uint8_t>(data, data + size)) std::abort();
  return 0;
}
