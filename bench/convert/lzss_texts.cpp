// lzss_texts MWORK: the plain LZSS coding of every message text of a 3.3
// message base, on one thread: each text is decoded from its implode stream
// (not timed) and LZSS-coded (timed). Prints the texts, their bytes and the
// coding's CPU seconds, the yardstick that bench/convert/run.sh sets
// UP33TO40 against.
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dcl/dcl.h"
#include "lzss/lzss.h"
#include "records/records.h"

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: lzss_texts MWORK\n", stderr);
    return 1;
  }
  const std::string mwork = argv[1];
  const std::size_t conferences = ReadWhole(mwork + "/MCONF.DAT").size() / sizeof(messconf30);
  dcl::ExplodeWork explode_work;
  lzss::EncodeWork encode_work;
  std::int64_t texts = 0;
  std::int64_t text_bytes = 0;
  double coding_s = 0;
  for (std::size_t c = 1; c <= conferences; ++c) {
    char name[32];
    std::snprintf(name, sizeof name, "/M%04zu.", c);
    const std::string ptr = ReadWhole(mwork + name + "PTR");
    const std::string txt = ReadWhole(mwork + name + "TXT");
    for (std::size_t at = 0; at + sizeof(messptr30) <= ptr.size(); at += sizeof(messptr30)) {
      messptr30 header{};
      ptr.copy(reinterpret_cast<char*>(&header), sizeof header, at);
      std::uint16_t length = 0;
      if (header.offset < 0 || static_cast<std::size_t>(header.offset) + 2 > txt.size()) continue;
      txt.copy(reinterpret_cast<char*>(&length), sizeof length, static_cast<std::size_t>(header.offset));
      const std::string_view stream(txt.data() + header.offset + 2, length);
      const dcl::Exploded plain = dcl::Explode(stream, 65535, explode_work);
      const double start = ThreadCpuSeconds();
      lzss::Encode(plain.bytes, encode_work);
      coding_s += ThreadCpuSeconds() - start;
      ++texts;
      text_bytes += static_cast<std::int64_t>(plain.bytes.size());
    }
  }
  std::printf("%" PRId64 " %" PRId64 " %.3f\n", texts, text_bytes, coding_s);
  return 0;
}
