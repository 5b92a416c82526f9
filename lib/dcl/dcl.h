// implode / explode: the DCL implode stream format.
//
// Stream: byte 0 the literal mode (0 binary, 1 ASCII), byte 1 the dictionary
// size as D = 4, 5, 6 (1024, 2048, 4096 bytes), then tokens packed from the
// least significant bit of each byte up:
//   literal  0, the byte (binary: 8 plain bits; ASCII: its fixed prefix code)
//   match    1, length code + extra bits, distance code + low bits
//   end      1, length code of symbol 15 + eight 1 bits (length 519)
// Matches are 2..518 bytes long and reach back at most 256 bytes (length 2)
// or the dictionary size (longer). The format notes are in dcl_codes.h and
// beside the bit-level code.
//
// Both calls move their data through two callbacks and keep their whole state
// in the caller's work area; they allocate nothing and may run concurrently
// on different work areas.
//
// For memory blocks, lzss/memblock.h (library orv_lzss) provides READFILE and
// WRITEFILE over ilength/ibuffer/olength/obuffer/ocapacity; link orv_lzss to
// use them.
#pragma once

// Delivers up to *size bytes into buf and returns how many; 0 means end of
// input. Called until it returns 0 (implode) or until the end token has been
// read (explode).
using DclRead = unsigned (*)(char* buf, unsigned* size, void* param);
// Takes *size bytes from buf. To refuse them (no room, write error) it sets
// *size to a smaller value; the codec then stops with DclResult::write_refused.
using DclWrite = void (*)(char* buf, unsigned* size, void* param);

// Work area sizes in bytes (any alignment).
inline constexpr unsigned kImplodeWorkBytes = 32768;
inline constexpr unsigned kExplodeWorkBytes = 16384;

// Literal modes (the *type argument of implode, byte 0 of the stream).
inline constexpr unsigned kDclBinary = 0;
inline constexpr unsigned kDclAscii = 1;

enum class DclResult {
  ok,
  bad_literal_mode,     // implode: *type not 0 or 1; explode: header byte 0
  bad_dictionary_size,  // implode: *dict_size not 1024/2048/4096; explode: byte 1
  truncated_stream,     // explode: the input ended before the end token
  corrupt_stream,       // explode: a match reaches back before the start
  write_refused,        // the write callback refused bytes; output incomplete
};

// Compresses everything `read` delivers into one stream handed to `write`.
// type: kDclBinary or kDclAscii; dict_size: 1024, 2048 or 4096.
// work_buf: kImplodeWorkBytes.
DclResult implode(DclRead read, DclWrite write, char* work_buf, void* param, unsigned* type,
                  unsigned* dict_size);

// Decompresses one stream (any literal mode, any dictionary size) read
// through `read` and hands the bytes to `write`. Bytes decoded before an
// error have been written. work_buf: kExplodeWorkBytes.
DclResult explode(DclRead read, DclWrite write, char* work_buf, void* param);

// A short English description of a result, for messages.
const char* dcl_result_text(DclResult result);
