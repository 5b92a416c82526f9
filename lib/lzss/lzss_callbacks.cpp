/*
 * The whole source is gathered in memory, coded in one call and written to the sink block by
 * block. Reading uses up the source, so memory_source must precede each coding. Writes append to
 * the sink until memory_sink resets it.
 */
#include "lzss/lzss_callbacks.h"

#include <algorithm>
#include <cstring>
#include <vector>

unsigned short ilength = 0;
const char* ibuffer = nullptr;
unsigned short olength = 0;
char* obuffer = nullptr;
unsigned short ocapacity = 0;
bool ooverflow = false;

void memory_source(const char* data, unsigned short length_bytes) {
  ibuffer = data;
  ilength = length_bytes;
}

void memory_sink(char* area, unsigned short capacity_bytes) {
  obuffer = area;
  olength = 0;
  ocapacity = capacity_bytes;
  ooverflow = false;
}

unsigned short READBUFFER(char* dest, unsigned short n) {
  const unsigned short count = std::min(n, ilength);
  if (count == 0) return 0;
  std::memcpy(dest, ibuffer, count);
  ibuffer += count;
  ilength = static_cast<unsigned short>(ilength - count);
  return count;
}

unsigned short WRITEBUFFER(const char* src, unsigned short n) {
  // The sum is wider than 16 bits: 65000 + 1000 compares as 66000, not a wrapped 464.
  if (static_cast<unsigned long>(olength) + n > ocapacity) {
    ooverflow = true;
    return 0;
  }
  // Before memory_sink is called obuffer is null, and an empty write still gets here.
  if (n != 0) std::memcpy(obuffer, src, n);
  obuffer += n;
  olength = static_cast<unsigned short>(olength + n);
  return n;
}

namespace {

constexpr unsigned short kBlockBytes = 4096;
// The sink counts in 16 bits: a longer text can never be written whole.
constexpr std::size_t kMostWritable = 65535;

std::vector<char> ReadAll() {
  std::vector<char> data;
  char block[kBlockBytes];
  while (const unsigned short got = READBUFFER(block, kBlockBytes))
    data.insert(data.end(), block, block + got);
  return data;
}

std::uint32_t WriteAll(std::span<const char> data) {
  std::uint32_t written = 0;
  while (written < data.size()) {
    const auto count =
        static_cast<unsigned short>(std::min<std::size_t>(kBlockBytes, data.size() - written));
    if (WRITEBUFFER(data.data() + written, count) != count) break;
    written += count;
  }
  return written;
}

}  // namespace

std::uint32_t lzss_encode(lzss::EncodeWork& work) { return WriteAll(lzss::Encode(ReadAll(), work)); }

std::uint32_t lzss_decode(lzss::DecodeWork& work) {
  // One byte above the limit makes an overlong text show: its 65536 bytes fill sixteen blocks, and
  // the last is refused and sets ooverflow, where a cut at 65535 could fit unnoticed.
  return WriteAll(lzss::Decode(ReadAll(), kMostWritable + 1, work).bytes);
}
