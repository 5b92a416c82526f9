// decode_texts MWORK: every message text of a 5.0 message base decoded with
// the LZSS codec alone (plain texts taken as they are), the files read
// whole: the yardstick bench/orvmsg/run.sh sets orvmsg's export against.
// Prints the texts and their decoded bytes.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "lzss/lzss.h"
#include "messages/message_base.h"
#include "records/records.h"

namespace {

// The whole file in one read, as a quick reader would take it.
std::string ReadWhole(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    std::rewind(file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: decode_texts MWORK\n", stderr);
    return 1;
  }
  const std::string mwork = argv[1];
  const std::size_t conferences = ReadWhole(mwork + "/MCONF.DAT").size() / sizeof(messconf);
  lzss::DecodeWork work;
  std::int64_t texts = 0;
  std::int64_t text_bytes = 0;
  for (std::size_t c = 1; c <= conferences; ++c) {
    const std::string ptr =
        ReadWhole(mwork + "/" + msgbase::ConferenceFileName(static_cast<std::int64_t>(c), "PTR"));
    const std::string txt =
        ReadWhole(mwork + "/" + msgbase::ConferenceFileName(static_cast<std::int64_t>(c), "TXT"));
    for (std::size_t at = 0; at + sizeof(messptr) <= ptr.size(); at += sizeof(messptr)) {
      messptr header{};
      std::memcpy(&header, ptr.data() + at, sizeof header);
      if (header.offset < 0 || static_cast<std::size_t>(header.offset) + 4 > txt.size()) continue;
      std::uint16_t length = 0;
      std::int16_t method = 0;
      std::memcpy(&length, txt.data() + header.offset, 2);
      std::memcpy(&method, txt.data() + header.offset + 2, 2);
      const std::size_t data = static_cast<std::size_t>(header.offset) + 4;
      if (data + length > txt.size()) continue;
      ++texts;
      if (method == kTextLzss) {
        text_bytes += static_cast<std::int64_t>(
            lzss::Decode({txt.data() + data, length}, msgbase::kMaxDecodedBytes, work)
                .bytes.size());
      } else {
        text_bytes += length;
      }
    }
  }
  std::printf("%" PRId64 " %" PRId64 "\n", texts, text_bytes);
  return 0;
}
