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
// The text is copied piece by piece into a buffer of twice the largest
// dictionary plus the longest match; when the current position passes the
// middle, the upper half moves down and all stored positions move with it, so
// that positions fit 16 bits whatever the text's length.
//
// Fields go out as dcl.h describes: the flag, then a literal's code or a
// match's length field (its code and extra bits, kLengthFields) and distance
// field (the code of the high part of distance - 1, then its low 2 bits for a
// 2-byte match or its low D bits for a longer one).
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "dcl/dcl.h"
#include "dcl/dcl_codes.h"

namespace dcl {

namespace {

using namespace dcl_detail;

constexpr unsigned kHalfBytes = kMaxDictBytes;
constexpr unsigned kInputBytes = 2 * kHalfBytes + kMaxMatch + 8;  // used area
constexpr unsigned kInputPadBytes = 8;   // for 8-byte loads past the data
constexpr unsigned kHash3Bits = 12;
constexpr unsigned kHash2Bits = 11;
constexpr unsigned kMaxChain = 48;       // candidates looked at per position
constexpr unsigned kNiceLength = 128;    // stop looking once a match is this long
constexpr std::size_t kOutSlackBytes = 8;  // for the 4-byte stores of the bit layer

}  // namespace

struct ImplodeWork::State {
  // The part of the text being looked at (see above).
  std::uint8_t input[kInputBytes + kInputPadBytes];
  // Hash chains; positions are stored plus one, 0 means none.
  std::uint16_t head3[1u << kHash3Bits];  // last position of each 3-byte hash
  std::uint16_t prev[kHalfBytes];  // by position modulo 4096: the previous one in its chain
  std::uint16_t head2[1u << kHash2Bits];  // last position of each 2-byte hash
  // The stream; grows to the longest one written so far, never shrinks.
  std::vector<char> out;
};

namespace {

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
  Imploder(ImplodeWork::State& s, std::span<const char> text, LiteralMode literal_mode,
           Dictionary dictionary)
      : s_(s),
        text_(text),
        literal_mode_(literal_mode),
        dict_bits_(static_cast<unsigned>(dictionary)),
        dict_bytes_(64u << dict_bits_) {
    std::memset(s_.input, 0, sizeof s_.input);
    std::memset(s_.head3, 0, sizeof s_.head3);
    std::memset(s_.prev, 0, sizeof s_.prev);
    std::memset(s_.head2, 0, sizeof s_.head2);
    const std::size_t room = MaxImplodedBytes(text.size()) + kOutSlackBytes;
    if (s_.out.size() < room) s_.out.resize(room);
    out_ = reinterpret_cast<std::uint8_t*>(s_.out.data());
  }

  // Writes the whole stream; returns its length.
  std::size_t run();

 private:
  // --- input ------------------------------------------------------------
  // Copies text until the buffer is full or the text ends; slides first when
  // the position has passed the middle.
  void fill() {
    if (pos_ >= 2 * kHalfBytes) slide();
    const std::size_t count = std::min<std::size_t>(kInputBytes - end_, text_.size() - taken_);
    if (count != 0) std::memcpy(s_.input + end_, text_.data() + taken_, count);
    taken_ += count;
    end_ += static_cast<unsigned>(count);
    in_ended_ = taken_ == text_.size();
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
      std::memcpy(out_ + out_pos_, &word, 4);
      out_pos_ += 4;
      bits_ >>= 32;
      bit_count_ -= 32;
    }
  }
  void put_literal(std::uint8_t byte) {
    if (literal_mode_ == LiteralMode::kBinary) put_bits(unsigned{byte} << 1, 9);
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
      out_[out_pos_++] = static_cast<std::uint8_t>(bits_);
      bits_ >>= 8;
      bit_count_ = bit_count_ > 8 ? bit_count_ - 8 : 0;
    }
  }

  ImplodeWork::State& s_;
  const std::span<const char> text_;
  std::size_t taken_ = 0;  // bytes of text_ copied to s_.input
  const LiteralMode literal_mode_;
  const unsigned dict_bits_;
  const unsigned dict_bytes_;
  unsigned pos_ = 0;  // current position in s_.input
  unsigned end_ = 0;  // end of the data in s_.input
  bool in_ended_ = false;
  std::uint64_t bits_ = 0;  // pending bits, the oldest in bit 0
  unsigned bit_count_ = 0;
  std::uint8_t* out_;  // the stream
  std::size_t out_pos_ = 0;
};

// Bits a match costs against the literals it replaces.
bool Imploder::worth_it(const Match& m, unsigned p) const {
  if (m.length >= 4) return true;
  const unsigned low_bits = m.length == 2 ? 2 : dict_bits_;
  const unsigned match_bits = kLengthFields[m.length].count +
                              kDistanceCodeBits[(m.distance - 1) >> low_bits] + low_bits;
  unsigned literal_bits = 0;
  for (unsigned i = 0; i < m.length; ++i)
    literal_bits += 1 + (literal_mode_ == LiteralMode::kBinary ? 8 : kLiteralBits[s_.input[p + i]]);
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

std::size_t Imploder::run() {
  out_[0] = static_cast<std::uint8_t>(literal_mode_);
  out_[1] = static_cast<std::uint8_t>(dict_bits_);
  out_pos_ = 2;
  fill();
  // The match found at the previous position, not yet sent.
  Match pending;
  bool literal_pending = false;
  for (;;) {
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
  if (literal_pending) put_literal(s_.input[pos_ - 1]);
  put_end();
  return out_pos_;
}

}  // namespace

ImplodeWork::ImplodeWork() : state_(std::make_unique<State>()) {}
ImplodeWork::~ImplodeWork() = default;
ImplodeWork::ImplodeWork(ImplodeWork&&) noexcept = default;
ImplodeWork& ImplodeWork::operator=(ImplodeWork&&) noexcept = default;

std::span<const char> Implode(std::span<const char> text, LiteralMode literal_mode,
                              Dictionary dictionary, ImplodeWork& work) {
  const std::size_t length = Imploder(*work.state_, text, literal_mode, dictionary).run();
  return {work.state_->out.data(), length};
}

}  // namespace dcl
