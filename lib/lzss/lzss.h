// LZSS codec of the message texts (storage method 1 of release 4.0 on).
//
//   lzss::EncodeWork work;                      // one per thread, reused
//   std::span<const char> coded = lzss::Encode(text, work);
//
//   lzss::DecodeWork back;
//   lzss::Decoded plain = lzss::Decode(coded, 40000, back);
//   if (plain.status != lzss::Status::kOk) ...  // plain.bytes holds what was decoded
//
// Both calls are reentrant: all their state lives in the work area the
// caller passes, and a work area serves one call at a time. The bytes a call
// returns lie in its work area and stay valid until the work area's next use
// or its end. Nothing else is allocated after a work area has grown to the
// largest text it met.
//
// The stream format
//
// Tokens are packed into bytes from the most significant bit down; every
// field is sent most significant bit first:
//   literal  1, the byte                                  9 bits
//   match    0, window position (10 bits, never 0),
//            length - 2 (4 bits: lengths 2..17)            15 bits
//   end      0, ten zero bits                             11 bits
// The bits after the end token up to the next byte boundary are zero.
//
// Both sides keep a window of the last 1024 bytes, addressed by 10-bit
// positions. It starts all zero, and the first byte of the text goes to
// position 1, the next to 2, and so on modulo 1024. A match copies its bytes
// one at a time starting at its position, so it may overlap the bytes it is
// producing ("aaaaaaaaaa" is a literal and a 9-byte match from position 1).
// Position 0 never starts a match: a match token with position 0 is the end
// token. That is the encoder's entry-0 rule: the match tree has no entry for
// position 0 (inserting it does nothing), so when the window wraps, the
// string at position 0 is never a candidate.
//
// The stream is fixed byte for byte by the encoder's match search (lzss_encode.cpp
// describes it): texts coded by the original program and by this one are the
// same bytes, which the golden tests check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace lzss {

// How a decoding ended.
enum class Status {
  kOk,          // the end token was reached
  kOutputFull,  // the text is longer than the capacity given; bytes holds
                // its first `capacity` bytes
  kTruncated,   // the input ended before the end token; bytes holds what the
                // input held
};

struct Decoded {
  Status status = Status::kOk;
  std::span<const char> bytes;  // the decoded text, in the work area
};

// Longest stream that Encode writes for a text of `text_bytes`: 9 bits per
// byte (all literals), the 11-bit end token, rounded up to whole bytes.
// A text of n bytes never codes to more than n + n / 8 + 2 bytes.
constexpr std::size_t MaxEncodedBytes(std::size_t text_bytes) {
  return (9 * text_bytes + 11 + 7) / 8;
}

// Work area of Encode: the window, the match tree and the output (about
// 18 KB plus the longest output so far).
class EncodeWork {
 public:
  EncodeWork();
  ~EncodeWork();
  EncodeWork(EncodeWork&&) noexcept;
  EncodeWork& operator=(EncodeWork&&) noexcept;

  struct State;  // defined beside the codec; nothing for callers to use

 private:  // lzss_encode.cpp
  friend std::span<const char> Encode(std::span<const char> text, EncodeWork& work);
  std::unique_ptr<State> state_;
};

// Work area of Decode: the output, preceded by the zero window.
class DecodeWork {
 public:
  DecodeWork();
  ~DecodeWork();
  DecodeWork(DecodeWork&&) noexcept;
  DecodeWork& operator=(DecodeWork&&) noexcept;

  struct State;  // defined beside the codec; nothing for callers to use

 private:  // lzss_decode.cpp
  friend Decoded Decode(std::span<const char> stream, std::size_t capacity_bytes,
                        DecodeWork& work);
  std::unique_ptr<State> state_;
};

// Codes `text` (any length, also empty: the stream 00 00) and returns the
// stream, at most MaxEncodedBytes(text.size()) bytes. Cannot fail.
std::span<const char> Encode(std::span<const char> text, EncodeWork& work);

// Decodes `stream` up to its end token; bytes after the end token are not
// looked at. At most `capacity_bytes` bytes are produced: a longer text ends
// with kOutputFull. A stream cut short ends with kTruncated. Any input,
// however damaged, is safe: the decoder reads only `stream` and writes only
// its work area.
Decoded Decode(std::span<const char> stream, std::size_t capacity_bytes, DecodeWork& work);

}  // namespace lzss
