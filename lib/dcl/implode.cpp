// implode: writes one DCL implode stream.
//
// Match finder: lazy evaluation over hash chains, as deflate does it. Every
// position is entered in a chain of earlier positions with the same first
// three bytes (head3/prev) and in a table of the last position of each pair
// of bytes (head2, for the 2-byte matches that may reach 256 bytes back). At
// each position the longest match within the dictionary is looked up; it is
// taken unless the next position offers a longer one. Short matches are only
// taken when their code is shorter than the literals they replace.
//
// The input sits in a buffer of twice the largest dictionary plus the longest
// match; when the current position passes the middle, the upper half moves
// down and all stored positions move with it.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "dcl/dcl.h"
#include "dcl/dcl_codes.h"

namespace {

using namespace dcl_detail;

constexpr unsigned kHalfBytes = kMaxDictBytes;
constexpr unsigned kInputBytes = 2 * kHalfBytes + kMaxMatch + 8;  // used area
constexpr unsigned kInputPadBytes = 8;   // for 8-byte loads past the data
constexpr unsigned kHash3Bits = 12;
constexpr unsigned kHash2Bits = 11;
constexpr unsigned kMaxChain = 48;       // candidates looked at per position
constexpr unsigned kNiceLength = 128;    // stop looking once a match is this long
constexpr unsigned kOutBlockBytes = 2048;

struct ImplodeState {
  std::uint8_t input[kInputBytes + kInputPadBytes];
  // Positions are stored plus one; 0 means none.
  std::uint16_t head3[1u << kHash3Bits];
  std::uint16_t prev[kHalfBytes];  // by position modulo 4096: the previous one in its chain
  std::uint16_t head2[1u << kHash2Bits];
  std::uint8_t out_block[kOutBlockBytes + 8];
};
static_assert(sizeof(ImplodeState) + alignof(ImplodeState) <= kImplodeWorkBytes);

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bits to send a length, as one field: flag 1, length code, extra bits.
struct LengthField {
  std::uint32_t bits;
  unsigned count;
};
constexpr auto kLengthFields = [] {
  std::array<LengthField, kEndLength + 1> fields{};
  for (unsigned symbol = 0; symbol < 16; ++symbol) {
    const unsigned code_bits = kLengthCodeBits[symbol];
    for (unsigned extra = 0; extra < (1u << kLengthExtraBits[symbol]); ++extra) {
      const unsigned length = kLengthBase[symbol] + extra;
      fields[length] = LengthField{1u | (unsigned{kLengthCodes[symbol]} << 1) |
                                       (extra << (1 + code_bits)),
                                   1 + code_bits + kLengthExtraBits[symbol]};
    }
  }
  return fields;
}();

struct Match {
  unsigned length = 0;  // 0: none
  unsigned distance = 0;
};

class Imploder {
 public:
  Imploder(ImplodeState& s, DclRead read, DclWrite write, void* param, unsigned literal_mode,
           unsigned dict_bits)
      : s_(s), read_(read), write_(write), param_(param), literal_mode_(literal_mode),
        dict_bits_(dict_bits), dict_bytes_(64u << dict_bits) {}

  DclResult run();

 private:
  // --- input ------------------------------------------------------------
  // Reads until the buffer is full or the input ends; slides first when the
  // position has passed the middle.
  void fill() {
    if (pos_ >= 2 * kHalfBytes) slide();
    while (!in_ended_ && end_ < kInputBytes) {
      unsigned size = kInputBytes - end_;
      unsigned got = read_(reinterpret_cast<char*>(s_.input + end_), &size, param_);
      got = std::min(got, kInputBytes - end_);
      if (got == 0) in_ended_ = true;
      end_ += got;
    }
  }

  void slide() {
    std::memmove(s_.input, s_.input + kHalfBytes, end_ - kHalfBytes);
    pos_ -= kHalfBytes;
    end_ -= kHalfBytes;
    const auto move_down = [](std::uint16_t& p) {
      p = static_cast<std::uint16_t>(p > kHalfBytes ? p - kHalfBytes : 0);
    };
    std::for_each(std::begin(s_.head3), std::end(s_.head3), move_down);
    std::for_each(std::begin(s_.prev), std::end(s_.prev), move_down);
    std::for_each(std::begin(s_.head2), std::end(s_.head2), move_down);
  }

  unsigned hash3(unsigned p) const {
    const std::uint32_t key = s_.input[p] | (s_.input[p + 1] << 8) | (s_.input[p + 2] << 16);
    return (key * 2654435761u) >> (32 - kHash3Bits);
  }
  unsigned hash2(unsigned p) const {
    const std::uint32_t key = s_.input[p] | (s_.input[p + 1] << 8);
    return (key * 2654435761u) >> (32 - kHash2Bits);
  }

  void enter(unsigned p) {
    if (p + 2 < end_) {
      const unsigned h = hash3(p);
      s_.prev[p % kHalfBytes] = s_.head3[h];
      s_.head3[h] = static_cast<std::uint16_t>(p + 1);
    }
    if (p + 1 < end_) s_.head2[hash2(p)] = static_cast<std::uint16_t>(p + 1);
  }

  unsigned common_length(unsigned a, unsigned b, unsigned limit) const {
    unsigned n = 0;
    while (n < limit) {
      const std::uint64_t diff = load64(s_.input + a + n) ^ load64(s_.input + b + n);
      if (diff != 0) return std::min(limit, n + (static_cast<unsigned>(std::countr_zero(diff)) >> 3));
      n += 8;
    }
    return limit;
  }

  Match find_match(unsigned p) const;
  bool worth_it(const Match& m, unsigned p) const;

  // --- output -----------------------------------------------------------
  void put_bits(std::uint32_t value, unsigned count) {
    bits_ |= std::uint64_t{value} << bit_count_;
    bit_count_ += count;
    if (bit_count_ >= 32) {
      const auto word = static_cast<std::uint32_t>(bits_);
      std::memcpy(s_.out_block + out_pos_, &word, 4);
      out_pos_ += 4;
      bits_ >>= 32;
      bit_count_ -= 32;
      if (out_pos_ > kOutBlockBytes - 4) flush_block();
    }
  }
  void put_literal(std::uint8_t byte) {
    if (literal_mode_ == kDclBinary) put_bits(unsigned{byte} << 1, 9);
    else put_bits(unsigned{kLiteralCodes[byte]} << 1, 1 + kLiteralBits[byte]);
  }
  void put_match(const Match& m) {
    const LengthField& field = kLengthFields[m.length];
    put_bits(field.bits, field.count);
    const unsigned low_bits = m.length == 2 ? 2 : dict_bits_;
    const unsigned d = m.distance - 1;
    const unsigned symbol = d >> low_bits;
    put_bits(kDistanceCodes[symbol] | ((d & ((1u << low_bits) - 1)) << kDistanceCodeBits[symbol]),
             kDistanceCodeBits[symbol] + low_bits);
  }
  void put_end() {
    put_bits(kLengthFields[kEndLength].bits, kLengthFields[kEndLength].count);
    while (bit_count_ > 0) {
      s_.out_block[out_pos_++] = static_cast<std::uint8_t>(bits_);
      bits_ >>= 8;
      bit_count_ = bit_count_ > 8 ? bit_count_ - 8 : 0;
    }
    flush_block();
  }
  void flush_block() {
    if (out_pos_ == 0) return;
    unsigned size = out_pos_;
    if (!refused_) write_(reinterpret_cast<char*>(s_.out_block), &size, param_);
    if (size != out_pos_) refused_ = true;
    out_pos_ = 0;
  }

  ImplodeState& s_;
  DclRead read_;
  DclWrite write_;
  void* param_;
  const unsigned literal_mode_;
  const unsigned dict_bits_;
  const unsigned dict_bytes_;
  unsigned pos_ = 0;  // current position in s_.input
  unsigned end_ = 0;  // end of the data in s_.input
  bool in_ended_ = false;
  std::uint64_t bits_ = 0;  // pending bits, the oldest in bit 0
  unsigned bit_count_ = 0;
  unsigned out_pos_ = 0;
  bool refused_ = false;
};

// Bits a match costs against the literals it replaces.
bool Imploder::worth_it(const Match& m, unsigned p) const {
  if (m.length >= 4) return true;
  const unsigned low_bits = m.length == 2 ? 2 : dict_bits_;
  const unsigned match_bits = kLengthFields[m.length].count +
                              kDistanceCodeBits[(m.distance - 1) >> low_bits] + low_bits;
  unsigned literal_bits = 0;
  for (unsigned i = 0; i < m.length; ++i)
    literal_bits += 1 + (literal_mode_ == kDclBinary ? 8 : kLiteralBits[s_.input[p + i]]);
  return match_bits < literal_bits;
}

Match Imploder::find_match(unsigned p) const {
  const unsigned limit = std::min(kMaxMatch, end_ - p);
  Match best;
  if (limit >= 3) {
    unsigned chain = kMaxChain;
    for (unsigned entry = s_.head3[hash3(p)]; entry != 0 && chain-- > 0;) {
      const unsigned candidate = entry - 1;
      const unsigned distance = p - candidate;
      if (distance > dict_bytes_) break;
      if (s_.input[candidate + best.length] == s_.input[p + best.length] || best.length == 0) {
        const unsigned length = common_length(candidate, p, limit);
        if (length > best.length) {
          best = Match{length, distance};
          if (length >= kNiceLength || length == limit) break;
        }
      }
      const unsigned next = s_.prev[candidate % kHalfBytes];
      if (next >= entry) break;  // an entry from before the last wrap of prev
      entry = next;
    }
    if (best.length < 3) best = Match{};
  }
  if (best.length == 0 && limit >= 2) {
    const unsigned entry = s_.head2[hash2(p)];
    if (entry != 0) {
      const unsigned candidate = entry - 1;
      if (p - candidate <= kShortMatchReach && s_.input[candidate] == s_.input[p] &&
          s_.input[candidate + 1] == s_.input[p + 1])
        best = Match{2, p - candidate};
    }
  }
  if (best.length != 0 && !worth_it(best, p)) best = Match{};
  return best;
}

DclResult Imploder::run() {
  s_.out_block[0] = static_cast<std::uint8_t>(literal_mode_);
  s_.out_block[1] = static_cast<std::uint8_t>(dict_bits_);
  out_pos_ = 2;
  fill();
  // The match found at the previous position, not yet sent.
  Match pending;
  bool literal_pending = false;
  while (!refused_) {
    if (end_ - pos_ < kMaxMatch + 1 && !in_ended_) fill();
    if (pos_ >= end_) break;
    const Match here = pending.length >= kNiceLength ? Match{} : find_match(pos_);
    enter(pos_);
    if (pending.length != 0 && here.length <= pending.length) {
      // The match starting at pos_ - 1 wins; enter the positions it covers.
      put_match(pending);
      const unsigned match_end = pos_ - 1 + pending.length;
      for (unsigned p = pos_ + 1; p < match_end; ++p) enter(p);
      pos_ = match_end;
      pending = Match{};
      literal_pending = false;
      continue;
    }
    if (literal_pending) put_literal(s_.input[pos_ - 1]);
    literal_pending = true;
    pending = here;
    ++pos_;
  }
  if (literal_pending && !refused_) put_literal(s_.input[pos_ - 1]);
  put_end();
  return refused_ ? DclResult::write_refused : DclResult::ok;
}

}  // namespace

DclResult implode(DclRead read, DclWrite write, char* work_buf, void* param, unsigned* type,
                  unsigned* dict_size) {
  if (*type != kDclBinary && *type != kDclAscii) return DclResult::bad_literal_mode;
  unsigned dict_bits = 0;
  switch (*dict_size) {
    case 1024: dict_bits = 4; break;
    case 2048: dict_bits = 5; break;
    case 4096: dict_bits = 6; break;
    default: return DclResult::bad_dictionary_size;
  }
  void* place = work_buf;
  std::size_t room = kImplodeWorkBytes;
  place = std::align(alignof(ImplodeState), sizeof(ImplodeState), place, room);
  ImplodeState* const state = new (place) ImplodeState{};
  return Imploder(*state, read, write, param, *type, dict_bits).run();
}
