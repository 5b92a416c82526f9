/*
 * Feeds a codec from one memory block and collects its output in another, through global cursors
 * that both pairs of callbacks share. Each take or append moves its pointer and its count
 * together, so source and sink are set before a run, and two runs cannot be interleaved.
 */
#include "lzss/memblock.h"

#include <cstring>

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

namespace {

unsigned take_from_source(char* dest, unsigned wanted) {
  const unsigned count = wanted < ilength ? wanted : ilength;
  if (count == 0) return 0;
  std::memcpy(dest, ibuffer, count);
  ibuffer += count;
  ilength = static_cast<unsigned short>(ilength - count);
  return count;
}

bool append_to_sink(const char* src, unsigned count) {
  // The sum is wider than 16 bits: 65000 bytes written plus 1000 more gives 66000, which is
  // refused, where a wrapped 464 could pass.
  if (static_cast<unsigned long>(olength) + count > ocapacity) {
    ooverflow = true;
    return false;
  }
  if (count != 0) std::memcpy(obuffer, src, count);
  obuffer += count;
  olength = static_cast<unsigned short>(olength + count);
  return true;
}

}  // namespace

unsigned short READBUFFER(char* dest, unsigned short n) {
  return static_cast<unsigned short>(take_from_source(dest, n));
}

unsigned short WRITEBUFFER(const char* src, unsigned short n) {
  return append_to_sink(src, n) ? n : 0;
}

unsigned READFILE(char* buf, unsigned* size, void*) { return take_from_source(buf, *size); }

void WRITEFILE(char* buf, unsigned* size, void*) {
  if (!append_to_sink(buf, *size)) *size = 0;
}
