// The LZSS codec in the shape the converters were first written with: a
// memory source and sink in globals, the block functions READBUFFER and
// WRITEBUFFER over them, and lzss_encode / lzss_decode reading and writing
// through those. A thin layer over lzss::Encode / lzss::Decode (lzss.h) for
// callers that work this way; the converters use the value forms. Being
// globals, the source and sink serve one coding at a time.
//
//   memory_source(text, n); memory_sink(area, sizeof area);
//   lzss_encode(work);
//   if (ooverflow) ...  the stream did not fit; olength bytes are valid
//
// lzss_encode / lzss_decode read everything READBUFFER delivers, code it, and
// hand the result to WRITEBUFFER in blocks of 4096 bytes (the last one
// shorter), stopping at the first block it refuses. They return the number
// of bytes WRITEBUFFER took. lzss_decode stops at the end token, or at the
// end of its input when the stream is cut short.
#pragma once

#include <cstdint>

#include "lzss/lzss.h"

// Bytes of the source not yet taken.
extern unsigned short ilength;
// Next byte of the source.
extern const char* ibuffer;
// Bytes written to the sink so far.
extern unsigned short olength;
// Where the next byte of the sink goes.
extern char* obuffer;
// Size of the sink's area in bytes, counted from where olength was 0.
extern unsigned short ocapacity;
// Set when a write was refused because it did not fit in ocapacity.
extern bool ooverflow;

// Points the source at `length_bytes` bytes at `data`.
void memory_source(const char* data, unsigned short length_bytes);
// Points the sink at an empty area of `capacity_bytes` bytes and clears
// ooverflow.
void memory_sink(char* area, unsigned short capacity_bytes);

// Copies up to n bytes of the source to dest and returns how many; 0 once the
// source is used up.
unsigned short READBUFFER(char* dest, unsigned short n);
// Appends n bytes to the sink and returns n; returns 0 and sets ooverflow,
// copying nothing, when they do not fit.
unsigned short WRITEBUFFER(const char* src, unsigned short n);

std::uint32_t lzss_encode(lzss::EncodeWork& work);
std::uint32_t lzss_decode(lzss::DecodeWork& work);
