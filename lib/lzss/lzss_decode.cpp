// LZSS decoder. The 1024-byte window is kept as the last 1024 bytes of a
// linear output area: window position s, seen from the position c of the
// next byte, lies (c - s) mod 1024 bytes back (1024 when s == c), and the
// area starts with 1024 zero bytes that stand for the initially empty window.
#include <bit>

#include "lzss/lzss_state.h"

namespace {

using namespace lzss_detail;

constexpr unsigned kHistoryBytes = kWindowBytes;
constexpr unsigned kCopySlack = 32;  // room for a match copied in 8-byte steps

struct DecoderState {
  std::uint8_t out[kHistoryBytes + kOutBlockBytes + kCopySlack];
  std::uint8_t in_block[4000];  // staging for the source
};

class Decoder {
 public:
  Decoder(DecoderState& s, const LzssIo& io) : s_(s), io_(io) {}

  std::uint32_t run();

 private:
  // --- bit layer: a left-aligned 64-bit reservoir ---------------------
  // Tops the reservoir up to at least 57 bits while input lasts.
  void refill() {
    if (in_count_ - in_pos_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s_.in_block + in_pos_, 8);
      bits_ |= __builtin_bswap64(word) >> bit_count_;
      in_pos_ += (63 - bit_count_) >> 3;
      bit_count_ |= 56;
      return;
    }
    while (bit_count_ <= 56) {
      if (in_pos_ == in_count_ && !fill_in_block()) return;
      bits_ |= static_cast<std::uint64_t>(s_.in_block[in_pos_++]) << (56 - bit_count_);
      bit_count_ += 8;
    }
  }

  bool fill_in_block() {
    if (in_ended_) return false;
    in_count_ = io_.read(reinterpret_cast<char*>(s_.in_block), sizeof s_.in_block, io_.param);
    in_pos_ = 0;
    in_ended_ = in_count_ == 0;
    return !in_ended_;
  }

  unsigned peek(unsigned count) const { return static_cast<unsigned>(bits_ >> (64 - count)); }
  void skip(unsigned count) {
    bits_ <<= count;
    bit_count_ -= count;
  }

  // Hands out the full block and moves the last 1024 bytes (and any bytes
  // beyond the block) down to the history. False when the sink refused.
  bool flush_block() {
    if (io_.write(reinterpret_cast<const char*>(s_.out + kHistoryBytes), kOutBlockBytes,
                  io_.param) != kOutBlockBytes)
      return false;
    total_ += kOutBlockBytes;
    std::memmove(s_.out, s_.out + kOutBlockBytes, out_pos_ - kOutBlockBytes);
    out_pos_ -= kOutBlockBytes;
    return true;
  }

  bool flush_rest() {
    const auto n = static_cast<unsigned short>(out_pos_ - kHistoryBytes);
    if (n == 0) return true;
    if (io_.write(reinterpret_cast<const char*>(s_.out + kHistoryBytes), n, io_.param) != n)
      return false;
    total_ += n;
    return true;
  }

  void copy_match(unsigned distance, unsigned length) {
    std::uint8_t* dst = s_.out + out_pos_;
    const std::uint8_t* src = dst - distance;
    out_pos_ += length;
    if (distance >= 8) {
      // Each 8-byte step reads only bytes that are final by then.
      for (unsigned i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else {
      for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
    }
  }

  DecoderState& s_;
  const LzssIo& io_;
  unsigned in_pos_ = 0;
  unsigned in_count_ = 0;
  bool in_ended_ = false;
  std::uint64_t bits_ = 0;  // unread bits, the next one in bit 63
  unsigned bit_count_ = 0;
  unsigned out_pos_ = kHistoryBytes;  // next byte of s_.out to write
  std::uint32_t total_ = 0;
};

std::uint32_t Decoder::run() {
  constexpr unsigned kLiteralBits = 9;      // 1, byte
  constexpr unsigned kPositionBits = 11;    // 0, position
  constexpr unsigned kMatchBits = 15;       // 0, position, length - 2
  std::uint32_t produced = 0;               // low 10 bits: window position - 1
  LzssStatus status = LzssStatus::ok;
  for (;;) {
    if (bit_count_ < kMatchBits) refill();
    if (out_pos_ >= kHistoryBytes + kOutBlockBytes && !flush_block()) {
      status = LzssStatus::output_full;
      break;
    }
    if (bit_count_ >= 1 && (bits_ >> 63) != 0) {
      if (bit_count_ < kLiteralBits) {
        status = LzssStatus::truncated;
        break;
      }
      s_.out[out_pos_++] = static_cast<std::uint8_t>(peek(kLiteralBits));
      skip(kLiteralBits);
      ++produced;
      continue;
    }
    if (bit_count_ < kPositionBits) {
      status = LzssStatus::truncated;
      break;
    }
    const unsigned position = peek(kPositionBits);  // the flag bit is 0
    if (position == 0) {
      skip(kPositionBits);
      break;
    }
    if (bit_count_ < kMatchBits) {
      status = LzssStatus::truncated;
      break;
    }
    const unsigned length = (peek(kMatchBits) & 15) + 2;
    skip(kMatchBits);
    const unsigned current = (produced + 1) & kWindowMask;
    const unsigned distance = ((current - position - 1) & kWindowMask) + 1;
    copy_match(distance, length);
    produced += length;
  }
  if (status != LzssStatus::output_full && !flush_rest()) status = LzssStatus::output_full;
  last_status = status;
  return total_;
}

}  // namespace

std::uint32_t lzss_decode_stream(char* work, const LzssIo& io) {
  DecoderState* const state = start_state<DecoderState, kLzssDecodeWorkBytes>(work);
  return Decoder(*state, io).run();
}

std::uint32_t lzss_decode(char* work) { return lzss_decode_stream(work, memory_io()); }
