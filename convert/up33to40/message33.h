// One conference record and one message text of release 3.3 in their release
// 4.0 form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dcl/dcl.h"
#include "lzss/lzss.h"
#include "records/records.h"

namespace up33to40 {

// The 4.0 record: the 3.3 fields copied, `alias` and `privmess` 0,
// `postsec` the old `sec`, the reserved bytes zero.
messconf WidenConference(const messconf30& old);

// Longest data of a 4.0 text record: its length word plus the data must fit
// the packer's 40000-byte copy buffer.
inline constexpr std::size_t kMaxStoredBytes = 39998;

enum class Recompress {
  kDone,
  kCorrupt,   // the implode stream does not decode
  kTooLong,   // decoded or stored form beyond what release 4.0 can hold
};

struct TextRecord {
  std::int16_t method = kTextPlain;
  std::vector<char> data;  // what follows the method word
};

// The codecs' work areas for RecompressText; one per thread.
struct RecompressWork {
  dcl::ExplodeWork explode;
  lzss::EncodeWork encode;
};

// Decodes a 3.3 text (an implode stream) and recodes it for 4.0: LZSS when
// that is shorter, else plain.
Recompress RecompressText(std::span<const char> stream, RecompressWork& work,
                          TextRecord& record);

}  // namespace up33to40
