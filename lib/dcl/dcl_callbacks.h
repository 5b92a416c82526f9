// implode / explode in the shape of the PKWARE Data Compression Library: the
// text and the stream move through a read and a write callback. Thin layers
// over dcl::Implode / dcl::Explode (dcl.h) for callers that work with
// callbacks; the converters use the value forms.
//
// Each reads everything its read callback delivers (until it returns 0),
// codes it, and hands the result to the write callback in blocks of at most
// 4096 bytes, stopping at the first block the callback refuses.
//
// READFILE / WRITEFILE are the two callbacks over memory blocks, with the
// blocks described by the DclMemory that `param` points at.
#pragma once

#include "dcl/dcl.h"

// Delivers up to *size bytes into buf and returns how many; 0 means end of
// input.
using DclRead = unsigned (*)(char* buf, unsigned* size, void* param);
// Takes *size bytes from buf. To refuse them (no room, write error) it sets
// *size to a smaller value; the codec then stops with Status::kOutputFull.
using DclWrite = void (*)(char* buf, unsigned* size, void* param);

// Literal modes as the *type argument of implode takes them.
inline constexpr unsigned kDclBinary = 0;
inline constexpr unsigned kDclAscii = 1;

// Compresses everything `read` delivers into one stream handed to `write`.
// *type: kDclBinary or kDclAscii (else kBadLiteralMode); *dict_size: 1024,
// 2048 or 4096 (else kBadDictionarySize); nothing is read or written then.
dcl::Status implode(DclRead read, DclWrite write, dcl::ImplodeWork& work, void* param,
                    unsigned* type, unsigned* dict_size);

// Decompresses the stream `read` delivers and hands the text to `write`. The
// text decoded before an error is written too.
dcl::Status explode(DclRead read, DclWrite write, dcl::ExplodeWork& work, void* param);

// Memory blocks for READFILE / WRITEFILE: the source is `ilength` bytes at
// `ibuffer`; the sink is an area of `ocapacity` bytes, of which `olength`
// have been written, the next going to `obuffer`. A write that would go past
// the area is refused as a whole and sets `ooverflow`.
struct DclMemory {
  const char* ibuffer = nullptr;
  unsigned short ilength = 0;
  char* obuffer = nullptr;
  unsigned short olength = 0;
  unsigned short ocapacity = 0;
  bool ooverflow = false;
};

// Copies up to *size bytes of the source to buf and returns how many, 0 once
// the source is used up. param: the DclMemory.
unsigned READFILE(char* buf, unsigned* size, void* param);
// Appends *size bytes to the sink; when they do not fit it copies nothing,
// sets ooverflow and sets *size to 0. param: the DclMemory.
void WRITEFILE(char* buf, unsigned* size, void* param);
