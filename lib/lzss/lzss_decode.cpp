// LZSS decoder. The 1024-byte window is kept as the last 1024 bytes of a
// linear output area: window position s, seen from the position c of the
// next byte, lies (c - s) mod 1024 bytes back (1024 when s == c), and the
// area starts with 1024 zero bytes that stand for the initially empty window.
// Bits come from a 64-bit reservoir filled from its most significant end, so
// a whole token is looked at with one shift.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lzss/lzss.h"

namespace lzss {

namespace {

constexpr unsigned kWindowBytes = 1024;
constexpr unsigned kWindowMask = kWindowBytes - 1;
constexpr unsigned kLongestMatch = 17;
constexpr std::size_t kHistoryBytes = kWindowBytes;
constexpr std::size_t kCopySlack = 8;  // a match is copied in 8-byte steps
constexpr std::size_t kFirstOutputBytes = 16384;

}  // namespace

struct DecodeWork::State {
  // 1024 zero bytes (the empty window), then the text, then room for the
  // last match's 8-byte steps. Grows as texts need it, never shrinks.
  std::vector<std::uint8_t> out;
};

namespace {

class Decoder {
 public:
  Decoder(DecodeWork::State& s, std::span<const char> stream, std::size_t capacity_bytes)
      : s_(s),
        in_(reinterpret_cast<const std::uint8_t*>(stream.data())),
        in_end_(in_ + stream.size()),
        capacity_(capacity_bytes) {
    if (s_.out.size() < kHistoryBytes + kFirstOutputBytes)
      s_.out.resize(kHistoryBytes + kFirstOutputBytes);
    std::memset(s_.out.data(), 0, kHistoryBytes);
    out_ = s_.out.data();
  }

  Decoded run();

 private:
  // --- bit layer: a left-aligned 64-bit reservoir ---------------------
  // Tops the reservoir up to at least 57 bits while input lasts.
  void refill() {
    if (in_end_ - in_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, in_, 8);
      bits_ |= __builtin_bswap64(word) >> bit_count_;
      in_ += (63 - bit_count_) >> 3;
      bit_count_ |= 56;
      return;
    }
    while (bit_count_ <= 56 && in_ != in_end_) {
      bits_ |= static_cast<std::uint64_t>(*in_++) << (56 - bit_count_);
      bit_count_ += 8;
    }
  }

  unsigned peek(unsigned count) const { return static_cast<unsigned>(bits_ >> (64 - count)); }
  void skip(unsigned count) {
    bits_ <<= count;
    bit_count_ -= count;
  }

  // --- output ---------------------------------------------------------
  // Makes room for one more token. The area never needs more than the
  // capacity plus one match and the copy slack: decoding stops as soon as
  // the text is longer than the capacity.
  void make_room() {
    const std::size_t needed = out_pos_ + kLongestMatch + kCopySlack;
    if (needed <= s_.out.size()) return;
    const std::size_t most = kHistoryBytes + std::min(capacity_, SIZE_MAX / 2) + kLongestMatch +
                             kCopySlack;
    s_.out.resize(std::max(needed, std::min(2 * s_.out.size(), most)));
    out_ = s_.out.data();
  }

  void copy_match(unsigned distance, unsigned length) {
    std::uint8_t* dst = out_ + out_pos_;
    const std::uint8_t* src = dst - distance;
    out_pos_ += length;
    if (distance >= 8) {
      // Each 8-byte step reads only bytes that are final by then.
      for (unsigned i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else {
      for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
    }
  }

  DecodeWork::State& s_;
  const std::uint8_t* in_;  // next byte of the stream
  const std::uint8_t* in_end_;
  const std::size_t capacity_;
  std::uint64_t bits_ = 0;  // unread bits, the next one in bit 63
  unsigned bit_count_ = 0;
  std::uint8_t* out_;
  std::size_t out_pos_ = kHistoryBytes;  // next byte of out_ to write
};

Decoded Decoder::run() {
  constexpr unsigned kLiteralBits = 9;      // 1, byte
  constexpr unsigned kPositionBits = 11;    // 0, position
  constexpr unsigned kMatchBits = 15;       // 0, position, length - 2
  Status status = Status::kOk;
  for (;;) {
    if (out_pos_ - kHistoryBytes > capacity_) {
      status = Status::kOutputFull;
      break;
    }
    if (bit_count_ < kMatchBits) refill();
    make_room();
    if (bit_count_ >= 1 && (bits_ >> 63) != 0) {
      if (bit_count_ < kLiteralBits) {
        status = Status::kTruncated;
        break;
      }
      out_[out_pos_++] = static_cast<std::uint8_t>(peek(kLiteralBits));
      skip(kLiteralBits);
      continue;
    }
    if (bit_count_ < kPositionBits) {
      status = Status::kTruncated;
      break;
    }
    const unsigned position = peek(kPositionBits);  // the flag bit is 0
    if (position == 0) break;                       // the end token
    if (bit_count_ < kMatchBits) {
      status = Status::kTruncated;
      break;
    }
    const unsigned length = (peek(kMatchBits) & 15) + 2;
    skip(kMatchBits);
    // The text's first byte went to window position 1.
    const unsigned current = (out_pos_ - kHistoryBytes + 1) & kWindowMask;
    const unsigned distance = ((current - position - 1) & kWindowMask) + 1;
    copy_match(distance, length);
  }
  const std::size_t length = std::min(out_pos_ - kHistoryBytes, capacity_);
  return Decoded{status, {reinterpret_cast<const char*>(out_ + kHistoryBytes), length}};
}

}  // namespace

DecodeWork::DecodeWork() : state_(std::make_unique<State>()) {}
DecodeWork::~DecodeWork() = default;
DecodeWork::DecodeWork(DecodeWork&&) noexcept = default;
DecodeWork& DecodeWork::operator=(DecodeWork&&) noexcept = default;

Decoded Decode(std::span<const char> stream, std::size_t capacity_bytes, DecodeWork& work) {
  return Decoder(*work.state_, stream, capacity_bytes).run();
}

}  // namespace lzss
