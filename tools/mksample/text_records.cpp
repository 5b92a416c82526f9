#include "text_records.h"

#include <cstdint>
#include <memory>

#include "data/records.h"
#include "dcl/dcl.h"
#include "lzss/lzss.h"
#include "lzss/memblock.h"
#include "sample_error.h"

namespace {

// Room for any coded text: LZSS grows a text by at most 1/8, implode's ASCII
// literal codes by at most 14/8.
constexpr unsigned kCodedBytes = 65535;

struct CodecBuffers {
  char coded[kCodedBytes];
  char lzss_work[kLzssEncodeWorkBytes];
  char implode_work[kImplodeWorkBytes];
};

CodecBuffers& Buffers() {
  static const std::unique_ptr<CodecBuffers> buffers(new CodecBuffers);
  return *buffers;
}

std::int16_t Length16(std::size_t length_bytes) {
  if (length_bytes > 0x7FFF) throw SampleError("a message text grew past 32767 bytes");
  return static_cast<std::int16_t>(length_bytes);
}

}  // namespace

std::int16_t PutTextRecord(OutFile& txt, std::string_view text, bool try_lzss) {
  CodecBuffers& buffers = Buffers();
  if (try_lzss) {
    memory_source(text.data(), static_cast<unsigned short>(text.size()));
    memory_sink(buffers.coded, kCodedBytes);
    const std::uint32_t coded_bytes = lzss_encode(buffers.lzss_work);
    if (lzss_status() == LzssStatus::ok && !ooverflow && coded_bytes < text.size()) {
      txt.Put(messtext{Length16(coded_bytes), kTextLzss});
      txt.Write(buffers.coded, coded_bytes);
      return kTextLzss;
    }
  }
  txt.Put(messtext{Length16(text.size()), kTextPlain});
  txt.Write(text);
  return kTextPlain;
}

void PutImplodedText(OutFile& txt, std::string_view text, ImplodeForm form) {
  CodecBuffers& buffers = Buffers();
  memory_source(text.data(), static_cast<unsigned short>(text.size()));
  memory_sink(buffers.coded, kCodedBytes);
  unsigned literal_mode = form.literal_mode;
  unsigned dictionary_bytes = form.dictionary_bytes;
  const DclResult result =
      implode(READFILE, WRITEFILE, buffers.implode_work, nullptr, &literal_mode, &dictionary_bytes);
  if (result != DclResult::ok || ooverflow)
    throw SampleError(std::string("cannot implode a message text: ") + dcl_result_text(result));
  const std::int16_t length = Length16(olength);
  txt.Write(&length, sizeof length);
  txt.Write(buffers.coded, olength);
}
