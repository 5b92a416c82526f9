/*
 * Appends one message text to a conference's text file, as a length and method header followed by
 * the bytes, or as a bare length before an imploded stream. Lengths are checked before anything of
 * the record is written, so a refused text leaves no partial record.
 */
#include "text_records.h"

#include <cstdint>

#include "dcl/dcl.h"
#include "lzss/lzss.h"
#include "messages/message_base.h"
#include "records/records.h"
#include "sample_error.h"

namespace {

// The codecs' work areas, made once: mksample writes one text at a time.
struct CodecWork {
  lzss::EncodeWork lzss;
  dcl::ImplodeWork implode;
};

// Built on first use and shared by later calls, so two threads must not encode at once.
CodecWork& Work() {
  static CodecWork work;
  return work;
}

std::uint16_t Length16(std::size_t length_bytes) {
  // 0x7FFF is the largest length that stays positive in a signed 16-bit field.
  if (length_bytes > 0x7FFF) throw SampleError("a message text grew past 32767 bytes");
  return static_cast<std::uint16_t>(length_bytes);
}

}  // namespace

std::int16_t PutTextRecord(OutFile& txt, std::string_view text, bool try_lzss) {
  if (try_lzss) {
    const std::span<const char> coded = lzss::Encode(text, Work().lzss);
    // If the coded form is not worth storing, control falls through to the plain record.
    if (msgbase::ShouldStoreLzss(static_cast<std::uint32_t>(coded.size()),
                                 static_cast<std::uint32_t>(text.size()))) {
      txt.Put(messtext{Length16(coded.size()), kTextLzss});
      txt.Write(coded.data(), coded.size());
      return kTextLzss;
    }
  }
  txt.Put(messtext{Length16(text.size()), kTextPlain});
  txt.Write(text);
  return kTextPlain;
}

void PutImplodedText(OutFile& txt, std::string_view text, ImplodeForm form) {
  const std::span<const char> stream =
      dcl::Implode(text, form.literal_mode, form.dictionary, Work().implode);
  const std::int16_t length = Length16(stream.size());
  txt.Write(&length, sizeof length);
  txt.Write(stream.data(), stream.size());
}
