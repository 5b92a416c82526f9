// explode: decodes one DCL implode stream.
//
// The decoded bytes go straight to the output area, which grows as the text
// needs (up to the capacity); a match copies from the bytes already there.
// Bits come from a 64-bit reservoir filled from the least significant end,
// so every prefix code is found with one table lookup on the next 13
// (literal), 7 (length) or 8 (distance) bits. The input may end anywhere:
// every field checks that its bits are there before using them.
//
// A match: the length code, its extra bits (length = base + extra; 519 is
// the end), the distance code giving the high part of distance - 1, then its
// low bits: 2 of them for a 2-byte match, D (the dictionary's bit count) for
// a longer one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dcl/dcl.h"
#include "dcl/dcl_codes.h"

namespace dcl {

namespace {

using namespace dcl_detail;

constexpr auto kLiteralTable = decode_table<13>(kLiteralBits, kLiteralCodes);
constexpr auto kLengthTable = decode_table<7>(kLengthCodeBits, kLengthCodes);
constexpr auto kDistanceTable = decode_table<8>(kDistanceCodeBits, kDistanceCodes);

constexpr std::size_t kCopySlack = 8;  // a match is copied in 8-byte steps
constexpr std::size_t kFirstOutputBytes = 16384;

}  // namespace

struct ExplodeWork::State {
  // The text, then room for the last match's 8-byte steps. Grows as texts
  // need it, never shrinks.
  std::vector<std::uint8_t> out;
};

namespace {

class Exploder {
 public:
  Exploder(ExplodeWork::State& s, std::span<const char> stream, std::size_t capacity_bytes)
      : s_(s),
        in_(reinterpret_cast<const std::uint8_t*>(stream.data())),
        in_end_(in_ + stream.size()),
        capacity_(capacity_bytes) {
    if (s_.out.size() < kFirstOutputBytes) s_.out.resize(kFirstOutputBytes);
    out_ = s_.out.data();
  }

  Exploded run();

 private:
  // Tops the reservoir up to at least 56 bits while input lasts.
  void refill() {
    if (in_end_ - in_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, in_, 8);
      bits_ |= word << bit_count_;
      in_ += (63 - bit_count_) >> 3;
      bit_count_ |= 56;
      return;
    }
    while (bit_count_ <= 56 && in_ != in_end_) {
      bits_ |= static_cast<std::uint64_t>(*in_++) << bit_count_;
      bit_count_ += 8;
    }
  }

  unsigned peek(unsigned count) const {
    return static_cast<unsigned>(bits_ & ((std::uint64_t{1} << count) - 1));
  }
  void skip(unsigned count) {
    bits_ >>= count;
    bit_count_ -= count;
  }
  // Reads a plain value of `count` bits; false when the input ran out.
  bool take(unsigned count, unsigned& value) {
    if (bit_count_ < count) return false;
    value = peek(count);
    skip(count);
    return true;
  }
  // Reads a prefix code through its table; false when the input ran out.
  template <std::size_t N>
  bool take_code(const std::array<std::uint16_t, N>& table, unsigned index_bits, unsigned& symbol) {
    const unsigned entry = table[peek(index_bits)];
    const unsigned length = entry & 15;
    if (bit_count_ < length) return false;
    skip(length);
    symbol = entry >> 4;
    return true;
  }

  // Makes room for one more token. The area never needs more than the
  // capacity plus one match and the copy slack: decoding stops as soon as
  // the text is longer than the capacity.
  void make_room() {
    const std::size_t needed = out_pos_ + kMaxMatch + kCopySlack;
    if (needed <= s_.out.size()) return;
    const std::size_t most = std::min(capacity_, SIZE_MAX / 2) + kMaxMatch + kCopySlack;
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
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
    }
  }

  Status decode_tokens(bool binary_literals, unsigned dict_bits);

  ExplodeWork::State& s_;
  const std::uint8_t* in_;  // next byte of the stream
  const std::uint8_t* in_end_;
  const std::size_t capacity_;
  std::uint64_t bits_ = 0;  // unread bits, the next one in bit 0
  unsigned bit_count_ = 0;
  std::uint8_t* out_;
  std::size_t out_pos_ = 0;  // bytes decoded so far: how far a match may reach
};

Status Exploder::decode_tokens(bool binary_literals, unsigned dict_bits) {
  constexpr unsigned kLongestToken = 1 + 7 + 8 + 8 + 6;
  for (;;) {
    if (out_pos_ > capacity_) return Status::kOutputFull;
    if (bit_count_ < kLongestToken) refill();
    make_room();
    unsigned flag = 0;
    if (!take(1, flag)) return Status::kTruncated;
    if (flag == 0) {
      unsigned byte = 0;
      const bool complete = binary_literals ? take(8, byte) : take_code(kLiteralTable, 13, byte);
      if (!complete) return Status::kTruncated;
      out_[out_pos_++] = static_cast<std::uint8_t>(byte);
      continue;
    }
    unsigned symbol = 0;
    unsigned extra = 0;
    if (!take_code(kLengthTable, 7, symbol) || !take(kLengthExtraBits[symbol], extra))
      return Status::kTruncated;
    const unsigned length = kLengthBase[symbol] + extra;
    if (length == kEndLength) return Status::kOk;
    const unsigned low_bits = length == 2 ? 2 : dict_bits;
    unsigned high = 0;
    unsigned low = 0;
    if (!take_code(kDistanceTable, 8, high) || !take(low_bits, low)) return Status::kTruncated;
    const unsigned distance = ((high << low_bits) | low) + 1;
    if (distance > out_pos_) return Status::kCorrupt;
    copy_match(distance, length);
  }
}

Exploded Exploder::run() {
  refill();
  unsigned literal_mode = 0;
  unsigned dict_bits = 0;
  Status status = Status::kOk;
  if (!take(8, literal_mode) || !take(8, dict_bits)) status = Status::kTruncated;
  else if (literal_mode > 1) status = Status::kBadLiteralMode;
  else if (dict_bits < 4 || dict_bits > 6) status = Status::kBadDictionarySize;
  else status = decode_tokens(literal_mode == 0, dict_bits);
  const std::size_t length = std::min(out_pos_, capacity_);
  return Exploded{status, {reinterpret_cast<const char*>(out_), length}};
}

}  // namespace

ExplodeWork::ExplodeWork() : state_(std::make_unique<State>()) {}
ExplodeWork::~ExplodeWork() = default;
ExplodeWork::ExplodeWork(ExplodeWork&&) noexcept = default;
ExplodeWork& ExplodeWork::operator=(ExplodeWork&&) noexcept = default;

Exploded Explode(std::span<const char> stream, std::size_t capacity_bytes, ExplodeWork& work) {
  return Exploder(*work.state_, stream, capacity_bytes).run();
}

}  // namespace dcl
