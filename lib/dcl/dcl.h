// Implode and explode: the DCL implode stream format of the 3.x message texts.
//
//   dcl::ImplodeWork work;                      // one per thread, reused
//   std::span<const char> stream =
//       dcl::Implode(text, dcl::LiteralMode::kAscii, dcl::Dictionary::k1024, work);
//
//   dcl::ExplodeWork back;
//   dcl::Exploded plain = dcl::Explode(stream, 65535, back);
//   if (plain.status != dcl::Status::kOk) ...   // plain.bytes holds what was decoded
//
// Both calls are reentrant: all their state lives in the work area the
// caller passes, and a work area serves one call at a time. The bytes a call
// returns lie in its work area and stay valid until the work area's next use
// or its end.
//
// The stream format (details beside the code: dcl_codes.h for the codes,
// implode.cpp and explode.cpp for the fields)
//
// Byte 0 is the literal mode (0 binary, 1 ASCII), byte 1 the dictionary size
// as a bit count D = 4, 5 or 6 (1024, 2048, 4096 bytes). Then tokens, packed
// from the least significant bit of each byte up:
//   literal  0, then the byte: binary 8 plain bits, ASCII its fixed prefix
//            code of 4..13 bits
//   match    1, length code and extra bits, distance code and low bits
//   end      1, the length code of symbol 15 and eight 1 bits (length 519)
// The bits after the end token up to the next byte boundary are padding.
// Plain values (a binary literal, extra bits, low bits) are sent least
// significant bit first; prefix codes leftmost bit first (dcl_codes.h).
// Matches are 2..518 bytes long and copy forward from `distance` bytes back,
// one byte at a time, so they may overlap their own output. A 2-byte match
// reaches back at most 256 bytes, a longer one at most the dictionary size,
// and never before the start of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace dcl {

// How literals are stored (byte 0 of a stream).
enum class LiteralMode : std::uint8_t {
  kBinary = 0,  // 8 plain bits
  kAscii = 1,   // the fixed prefix code, short for the letters of text
};

// How far matches reach back (byte 1 of a stream is the enumerator's value).
enum class Dictionary : std::uint8_t {
  k1024 = 4,
  k2048 = 5,
  k4096 = 6,
};

enum class Status {
  kOk,
  kBadLiteralMode,     // byte 0 is not 0 or 1
  kBadDictionarySize,  // byte 1 is not 4, 5 or 6
  kTruncated,          // the input ended before the end token
  kCorrupt,            // a match reaches back before the start of the text
  kOutputFull,         // the text is longer than the capacity given
};

// A short English description of a status, for messages.
const char* StatusText(Status status);

struct Exploded {
  Status status = Status::kOk;
  std::span<const char> bytes;  // the text decoded before the end (or the
                                // error), at most the capacity; in the work area
};

// Longest stream Implode writes for a text of `text_bytes`: the two header
// bytes, at most 14 bits per byte (an ASCII literal of 13 bits and its flag;
// a match is only taken where it is shorter), the 16-bit end token, rounded
// up to whole bytes.
constexpr std::size_t MaxImplodedBytes(std::size_t text_bytes) {
  return 2 + (14 * text_bytes + 16 + 7) / 8;
}

// Work area of Implode: the hash chains of the match finder and the output
// (about 25 KB plus the longest output so far).
class ImplodeWork {
 public:
  ImplodeWork();
  ~ImplodeWork();
  ImplodeWork(ImplodeWork&&) noexcept;
  ImplodeWork& operator=(ImplodeWork&&) noexcept;

  struct State;  // defined beside the codec; nothing for callers to use

 private:  // implode.cpp
  friend std::span<const char> Implode(std::span<const char> text, LiteralMode literal_mode,
                                       Dictionary dictionary, ImplodeWork& work);
  std::unique_ptr<State> state_;
};

// Work area of Explode: the output.
class ExplodeWork {
 public:
  ExplodeWork();
  ~ExplodeWork();
  ExplodeWork(ExplodeWork&&) noexcept;
  ExplodeWork& operator=(ExplodeWork&&) noexcept;

  struct State;  // defined beside the codec; nothing for callers to use

 private:  // explode.cpp
  friend Exploded Explode(std::span<const char> stream, std::size_t capacity_bytes,
                          ExplodeWork& work);
  std::unique_ptr<State> state_;
};

// Compresses `text` (any length, also empty) into one stream of at most
// MaxImplodedBytes(text.size()) bytes. Cannot fail.
std::span<const char> Implode(std::span<const char> text, LiteralMode literal_mode,
                              Dictionary dictionary, ImplodeWork& work);

// Decodes one stream of any literal mode and dictionary size up to its end
// token; bytes after the end token are not looked at. At most
// `capacity_bytes` bytes are produced: a longer text ends with kOutputFull.
// Any input, however damaged, is safe: the decoder reads only `stream` and
// writes only its work area.
Exploded Explode(std::span<const char> stream, std::size_t capacity_bytes, ExplodeWork& work);

}  // namespace dcl
