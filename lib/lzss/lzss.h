// LZSS codec of the message texts (storage method 1).
//
// Stream: tokens packed from the most significant bit of each byte down.
//   literal  1, byte (8 bits)
//   match    0, window position (10 bits, never 0), length - 2 (4 bits)
//   end      0, ten zero bits; the last byte is padded with zero bits.
// The window holds 1024 bytes, starts zeroed, and is written from position 1
// on; matches are 2..17 bytes long and may overlap the bytes they produce.
//
// The encoder finds its matches with a binary tree of window positions; its
// output is fixed byte for byte by that search (same input, same stream).
//
// lzss_encode / lzss_decode read through READBUFFER and write through
// WRITEBUFFER, i.e. the memory source and sink of memblock.h. The *_stream
// forms take any pair of block functions instead (the command-line tool
// streams stdin to stdout through them, whatever the size).
//
// Only one coding runs at a time: the bit and block state is global, and the
// encoder keeps its match tree in static storage. Each call starts afresh from
// a zeroed work buffer (and a cleared tree); the caller owns the work buffer.
#pragma once

#include <cstdint>

#include "lzss/memblock.h"

// Work buffer sizes in bytes.
inline constexpr unsigned kLzssEncodeWorkBytes = 15366;
inline constexpr unsigned kLzssDecodeWorkBytes = 9216;

// How the last lzss_encode / lzss_decode call ended.
enum class LzssStatus {
  ok,           // input coded completely (decoder: up to the end token)
  output_full,  // the sink refused a write; the output is incomplete
  truncated,    // decoder only: the input ended before the end token; what
                // it held was decoded and written
};

// Block functions for the *_stream forms: read returns the bytes delivered
// (0 at the end of input); write returns n, or less when it refused.
struct LzssIo {
  unsigned short (*read)(char* dest, unsigned short n, void* param) = nullptr;
  unsigned short (*write)(const char* src, unsigned short n, void* param) = nullptr;
  void* param = nullptr;
};

// Codes everything READBUFFER delivers and writes the stream through
// WRITEBUFFER; returns the number of bytes written. work: kLzssEncodeWorkBytes.
std::uint32_t lzss_encode(char* work);
// Decodes the stream READBUFFER delivers, up to its end token, writing the
// bytes through WRITEBUFFER; returns the number written. A stream without end
// token is decoded as far as it goes. work: kLzssDecodeWorkBytes.
std::uint32_t lzss_decode(char* work);

std::uint32_t lzss_encode_stream(char* work, const LzssIo& io);
std::uint32_t lzss_decode_stream(char* work, const LzssIo& io);

// Outcome of the last coding.
LzssStatus lzss_status();
