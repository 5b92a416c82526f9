// explode: decodes one DCL implode stream.
//
// The decoded bytes go to a linear area whose first 4096 bytes hold the
// history (the farthest any match may reach); full blocks are handed to the
// write callback and the last 4096 bytes are moved down. Bits come from a
// 64-bit reservoir filled from the least significant end, so every prefix
// code is found with one table lookup on the next 13 (literal), 7 (length)
// or 8 (distance) bits. The input may end anywhere: every field checks that
// its bits are there before using them.
#include <cstring>
#include <memory>
#include <new>

#include "dcl/dcl.h"
#include "dcl/dcl_codes.h"

namespace {

using namespace dcl_detail;

constexpr auto kLiteralTable = decode_table<13>(kLiteralBits, kLiteralCodes);
constexpr auto kLengthTable = decode_table<7>(kLengthCodeBits, kLengthCodes);
constexpr auto kDistanceTable = decode_table<8>(kDistanceCodeBits, kDistanceCodes);

constexpr unsigned kHistoryBytes = kMaxDictBytes;
constexpr unsigned kOutBlockBytes = 8192;
constexpr unsigned kCopySlack = kMaxMatch + 16;  // a match copied in 8-byte steps

struct ExplodeState {
  std::uint8_t out[kHistoryBytes + kOutBlockBytes + kCopySlack];
  std::uint8_t in_block[2048];
};
static_assert(sizeof(ExplodeState) + alignof(ExplodeState) <= kExplodeWorkBytes);

class Exploder {
 public:
  Exploder(ExplodeState& s, DclRead read, DclWrite write, void* param)
      : s_(s), read_(read), write_(write), param_(param) {}

  DclResult run();

 private:
  // Tops the reservoir up to at least 56 bits while input lasts.
  void refill() {
    if (in_count_ - in_pos_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s_.in_block + in_pos_, 8);
      bits_ |= word << bit_count_;
      in_pos_ += (63 - bit_count_) >> 3;
      bit_count_ |= 56;
      return;
    }
    while (bit_count_ <= 56) {
      if (in_pos_ == in_count_ && !fill_in_block()) return;
      bits_ |= static_cast<std::uint64_t>(s_.in_block[in_pos_++]) << bit_count_;
      bit_count_ += 8;
    }
  }

  bool fill_in_block() {
    if (in_ended_) return false;
    unsigned size = sizeof s_.in_block;
    unsigned got = read_(reinterpret_cast<char*>(s_.in_block), &size, param_);
    if (got > sizeof s_.in_block) got = sizeof s_.in_block;
    in_count_ = got;
    in_pos_ = 0;
    in_ended_ = got == 0;
    return !in_ended_;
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

  bool write_out(unsigned count) {
    if (count == 0) return true;
    unsigned size = count;
    write_(reinterpret_cast<char*>(s_.out + kHistoryBytes), &size, param_);
    return size == count;
  }

  // Hands out the full block and keeps the last 4096 bytes as history.
  bool flush_block() {
    if (!write_out(kOutBlockBytes)) return false;
    std::memmove(s_.out, s_.out + kOutBlockBytes, out_pos_ - kOutBlockBytes);
    out_pos_ -= kOutBlockBytes;
    return true;
  }

  void copy_match(unsigned distance, unsigned length) {
    std::uint8_t* dst = s_.out + out_pos_;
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

  DclResult decode_tokens(unsigned literal_mode, unsigned dict_bits);

  ExplodeState& s_;
  DclRead read_;
  DclWrite write_;
  void* param_;
  unsigned in_pos_ = 0;
  unsigned in_count_ = 0;
  bool in_ended_ = false;
  std::uint64_t bits_ = 0;  // unread bits, the next one in bit 0
  unsigned bit_count_ = 0;
  unsigned out_pos_ = kHistoryBytes;  // next byte of s_.out to write
};

DclResult Exploder::decode_tokens(unsigned literal_mode, unsigned dict_bits) {
  constexpr unsigned kLongestToken = 1 + 7 + 8 + 8 + 6;
  std::uint64_t produced = 0;  // bytes decoded so far: how far a match may reach
  for (;;) {
    if (bit_count_ < kLongestToken) refill();
    if (out_pos_ >= kHistoryBytes + kOutBlockBytes && !flush_block())
      return DclResult::write_refused;
    unsigned flag = 0;
    if (!take(1, flag)) return DclResult::truncated_stream;
    if (flag == 0) {
      unsigned byte = 0;
      const bool complete = literal_mode == kDclBinary ? take(8, byte)
                                                       : take_code(kLiteralTable, 13, byte);
      if (!complete) return DclResult::truncated_stream;
      s_.out[out_pos_++] = static_cast<std::uint8_t>(byte);
      ++produced;
      continue;
    }
    unsigned symbol = 0;
    unsigned extra = 0;
    if (!take_code(kLengthTable, 7, symbol) || !take(kLengthExtraBits[symbol], extra))
      return DclResult::truncated_stream;
    const unsigned length = kLengthBase[symbol] + extra;
    if (length == kEndLength) return DclResult::ok;
    const unsigned low_bits = length == 2 ? 2 : dict_bits;
    unsigned high = 0;
    unsigned low = 0;
    if (!take_code(kDistanceTable, 8, high) || !take(low_bits, low))
      return DclResult::truncated_stream;
    const unsigned distance = ((high << low_bits) | low) + 1;
    if (distance > produced) return DclResult::corrupt_stream;
    copy_match(distance, length);
    produced += length;
  }
}

DclResult Exploder::run() {
  refill();
  unsigned literal_mode = 0;
  unsigned dict_bits = 0;
  if (!take(8, literal_mode) || !take(8, dict_bits)) return DclResult::truncated_stream;
  if (literal_mode != kDclBinary && literal_mode != kDclAscii) return DclResult::bad_literal_mode;
  if (dict_bits < 4 || dict_bits > 6) return DclResult::bad_dictionary_size;
  const DclResult result = decode_tokens(literal_mode, dict_bits);
  if (result == DclResult::write_refused) return result;
  if (!write_out(out_pos_ - kHistoryBytes)) return DclResult::write_refused;
  return result;
}

}  // namespace

DclResult explode(DclRead read, DclWrite write, char* work_buf, void* param) {
  void* place = work_buf;
  std::size_t room = kExplodeWorkBytes;
  place = std::align(alignof(ExplodeState), sizeof(ExplodeState), place, room);
  ExplodeState* const state = new (place) ExplodeState;
  return Exploder(*state, read, write, param).run();
}
