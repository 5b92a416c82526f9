// LZSS encoder.
//
// The match search. Window positions are kept in a binary tree ordered by the
// 17-byte strings that start at them (compared byte by byte as unsigned
// values; equal-or-greater strings go to the larger side). Tree entry p
// describes position p; entry 1024 is the root, whose larger-child link holds
// the top node; the link value 0 means none. Coding a byte:
//   - the position 17 bytes ahead is deleted from the tree, the next input
//     byte is stored there, the current position advances by one and is
//     inserted;
//   - the insertion walks down from the top, and the longest string met on
//     the way (of equal ones the last met) is the match for the next token;
//     a node with the same 17 bytes is replaced by the new position;
//   - a match of 0 or 1 byte is sent as a literal, a longer one as a match
//     token (shortened to the bytes that are left near the end of the input).
// Position 0 is never inserted (the entry-0 rule of lzss.h), but entry 0 is
// real storage: deleting and replacing write its parent link like any other,
// and that link is looked at again when position 0 comes to be deleted. The
// tree updates below do exactly what the original's did, quirks included,
// because which of two equally long matches is found depends on the shape of
// the tree, and the stream must come out the same byte for byte.
//
// Speed comes from the walk: about 16 dependent steps per input byte. Each
// step is one 16-byte entry holding a cached key and the links, a compare and
// a conditional move, with no jump whose direction depends on the data.
//
// The original kept this state in a 15366-byte work buffer: the window (1024
// bytes), an input and an output block of 4096 bytes each and the tree, 1025
// entries of three 16-bit links (6150 bytes); its decoder needed the first
// 9216 of them. Here the input and output are whole memory blocks, and each
// tree entry carries its 8-byte key beside the links (16400 bytes).
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "lzss/lzss.h"

namespace lzss {

namespace {

constexpr unsigned kWindowBytes = 1024;  // positions are 10-bit numbers
constexpr unsigned kWindowMask = kWindowBytes - 1;
constexpr unsigned kLookAhead = 17;      // longest match

// One tree entry, 16 bytes: the first 8 bytes of the string at its window
// position as a big-endian number, so that most comparisons in the walk are
// one integer compare of a value that arrives with the links, and the links.
// The key is taken when the position is inserted: the bytes of a string in
// the tree are not overwritten before it is deleted.
// Links are byte offsets into the tree (entry index * 16; 0 = none), which
// saves the index scaling on every step of the walk.
struct Node {
  std::uint64_t key;
  std::uint16_t smaller;
  std::uint16_t larger;
  std::uint16_t parent;
};
static_assert(sizeof(Node) == 16);

constexpr unsigned kRoot = kWindowBytes;  // tree entry whose larger child is the top node
constexpr unsigned kNone = 0;
constexpr unsigned kKeyBytes = sizeof(Node::key);

constexpr unsigned link_of(unsigned position) { return position * sizeof(Node); }
constexpr unsigned position_of(unsigned link) { return link / sizeof(Node); }
constexpr unsigned kRootLink = link_of(kRoot);

// Room past the end of the stream for the 4-byte stores of the bit layer.
constexpr std::size_t kOutSlackBytes = 8;

}  // namespace

struct EncodeWork::State {
  // The match tree: entry p for window position p, entry 1024 the root.
  alignas(64) Node tree[kWindowBytes + 1];
  // The window, followed by a copy of its first 17 bytes (and padding for
  // 8-byte loads) so that a string starting anywhere is read without
  // wrapping.
  std::uint8_t window[kWindowBytes + 24];
  // The stream; grows to the longest one coded so far, never shrinks.
  std::vector<char> out;
};

namespace {

std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// The walk's direction and its best-so-far updates are unpredictable; a
// mispredicted jump costs more than the rest of a step, so these select
// without one (the compiler turns the plain forms into jumps).

// a > b ? if_above : otherwise
unsigned select_above(std::uint64_t a, std::uint64_t b, unsigned if_above, unsigned otherwise) {
#if defined(__x86_64__)
  asm("cmpq %[b], %[a]\n\tcmova %[if_above], %[result]"
      : [result] "+r"(otherwise)
      : [a] "r"(a), [b] "r"(b), [if_above] "r"(if_above)
      : "cc");
  return otherwise;
#else
  return a > b ? if_above : otherwise;
#endif
}

// if (length >= best) { best = length; best_link = link; }
void keep_if_at_least(unsigned length, unsigned link, unsigned& best, unsigned& best_link) {
#if defined(__x86_64__)
  asm("cmpl %[best], %[length]\n\tcmovae %[length], %[best]\n\tcmovae %[link], %[best_link]"
      : [best] "+r"(best), [best_link] "+r"(best_link)
      : [length] "r"(length), [link] "r"(link)
      : "cc");
#else
  if (length >= best) {
    best = length;
    best_link = link;
  }
#endif
}

class Encoder {
 public:
  Encoder(EncodeWork::State& s, std::span<const char> text)
      : s_(s),
        in_(reinterpret_cast<const std::uint8_t*>(text.data())),
        in_end_(in_ + text.size()) {
    std::memset(s_.tree, 0, sizeof s_.tree);
    std::memset(s_.window, 0, sizeof s_.window);
    const std::size_t room = MaxEncodedBytes(text.size()) + kOutSlackBytes;
    if (s_.out.size() < room) s_.out.resize(room);
    out_ = reinterpret_cast<std::uint8_t*>(s_.out.data());
  }

  // Codes the whole text; returns the length of the stream.
  std::size_t run();

 private:
  // --- byte layer -------------------------------------------------------
  // Next input byte, or -1 at the end of the input.
  int fetch() { return in_ != in_end_ ? *in_++ : -1; }

  // --- bit layer: fields go out most significant bit first ----------------
  void put_bits(std::uint32_t value, unsigned count) {
    bits_ = (bits_ << count) | value;
    bit_count_ += count;
    if (bit_count_ >= 32) {
      bit_count_ -= 32;
      const std::uint32_t word = static_cast<std::uint32_t>(bits_ >> bit_count_);
      const std::uint32_t be = __builtin_bswap32(word);
      std::memcpy(out_ + out_pos_, &be, 4);
      out_pos_ += 4;
    }
  }

  // Sends the pending bits, the last byte filled up with zero bits.
  void put_final_bits() {
    while (bit_count_ >= 8) {
      bit_count_ -= 8;
      out_[out_pos_++] = static_cast<std::uint8_t>(bits_ >> bit_count_);
    }
    if (bit_count_ > 0) out_[out_pos_++] = static_cast<std::uint8_t>(bits_ << (8 - bit_count_));
    bit_count_ = 0;
  }

  // --- window ---------------------------------------------------------
  // Stores b, and in the copy past the end when it is among the first bytes.
  void store_in_window(unsigned pos, std::uint8_t b) {
    s_.window[pos] = b;
    if (pos < kLookAhead) s_.window[pos + kWindowBytes] = b;
  }

  // --- tree -----------------------------------------------------------
  Node& at(unsigned link) {
    return *reinterpret_cast<Node*>(reinterpret_cast<char*>(s_.tree) + link);
  }
  unsigned insert(unsigned n);
  void remove(unsigned p);
  void contract(unsigned old_node, unsigned new_node);
  void replace(unsigned old_node, unsigned new_node);

  EncodeWork::State& s_;
  const std::uint8_t* in_;      // next byte of the text
  const std::uint8_t* in_end_;
  std::uint8_t* out_;           // the stream
  std::size_t out_pos_ = 0;
  std::uint64_t bits_ = 0;   // pending bits, the newest in the low end
  unsigned bit_count_ = 0;   // number of pending bits (< 32 between calls)
  unsigned match_link_ = 0;  // tree link of the match found by insert()
};

// Inserts window position n and returns the length of the longest string met
// on the way (0..17); match_link_ is where it starts. Of equally long
// candidates the last one met wins. A position whose 17 bytes equal a node's
// takes that node's place.
unsigned Encoder::insert(unsigned n) {
  if (n == 0) return 0;
  const unsigned n_link = link_of(n);
  const std::uint64_t key = load_be64(s_.window + n);
  at(n_link).key = key;
  unsigned t = at(kRootLink).larger;
  unsigned best = 0;
  unsigned best_link = match_link_;
  for (;;) {
    Node& node = at(t);
    unsigned same;  // bytes equal before the first difference
    bool go_larger;
    unsigned next;
    if (key != node.key) [[likely]] {
      same = static_cast<unsigned>(__builtin_clzll(key ^ node.key)) >> 3;
      go_larger = key > node.key;
      next = select_above(key, node.key, node.larger, node.smaller);
    } else {
      const std::uint8_t* const mine = s_.window + n;
      const std::uint8_t* const other = s_.window + position_of(t);
      const std::uint64_t mine_tail = load_be64(mine + kKeyBytes);
      const std::uint64_t other_tail = load_be64(other + kKeyBytes);
      if (mine_tail != other_tail) {
        same = kKeyBytes + (static_cast<unsigned>(__builtin_clzll(mine_tail ^ other_tail)) >> 3);
        go_larger = mine_tail > other_tail;
      } else if (mine[16] != other[16]) {
        same = 16;
        go_larger = mine[16] > other[16];
      } else {
        match_link_ = t;
        replace(t, n_link);
        return kLookAhead;
      }
      next = go_larger ? node.larger : node.smaller;
    }
    keep_if_at_least(same, t, best, best_link);
    if (next == kNone) {
      (go_larger ? node.larger : node.smaller) = static_cast<std::uint16_t>(n_link);
      at(n_link).parent = static_cast<std::uint16_t>(t);
      at(n_link).smaller = kNone;
      at(n_link).larger = kNone;
      match_link_ = best_link;
      return best;
    }
    t = next;
  }
}

// Takes old_node out of the tree and puts new_node (possibly none) where it
// hung: in the parent, the larger-child link if it points at old_node, else
// the smaller-child link.
void Encoder::contract(unsigned old_node, unsigned new_node) {
  Node& old = at(old_node);
  const unsigned up = old.parent;
  at(new_node).parent = static_cast<std::uint16_t>(up);
  Node& parent = at(up);
  std::uint16_t* const slot = parent.larger == old_node ? &parent.larger : &parent.smaller;
  *slot = static_cast<std::uint16_t>(new_node);
  old.parent = kNone;
}

void Encoder::replace(unsigned old_node, unsigned new_node) {
  Node& old = at(old_node);
  Node& parent = at(old.parent);
  std::uint16_t* const slot = parent.smaller == old_node ? &parent.smaller : &parent.larger;
  *slot = static_cast<std::uint16_t>(new_node);
  Node& fresh = at(new_node);
  fresh.parent = old.parent;
  fresh.smaller = old.smaller;
  fresh.larger = old.larger;
  at(fresh.smaller).parent = static_cast<std::uint16_t>(new_node);
  at(fresh.larger).parent = static_cast<std::uint16_t>(new_node);
  old.parent = kNone;
}

// A position with at most one child is contracted into that child (or none);
// one with two is replaced by the largest position of its smaller subtree,
// which is taken out first.
void Encoder::remove(unsigned p) {
  const Node& node = at(p);
  if (node.parent == kNone) return;
  if (node.smaller == kNone || node.larger == kNone) {
    contract(p, node.smaller | node.larger);
    return;
  }
  unsigned r = node.smaller;
  while (at(r).larger != kNone) r = at(r).larger;
  if (at(r).parent != kNone) contract(r, at(r).smaller);
  replace(p, r);
}

std::size_t Encoder::run() {
  unsigned c = 1;  // current window position
  unsigned ahead = 0;
  while (ahead < kLookAhead) {
    const int b = fetch();
    if (b < 0) break;
    store_in_window(1 + ahead, static_cast<std::uint8_t>(b));
    ++ahead;
  }
  at(kRootLink).larger = link_of(1);
  at(link_of(1)).parent = kRootLink;
  at(link_of(1)).key = load_be64(s_.window + 1);

  unsigned match_len = 0;
  while (ahead > 0) {
    match_len = std::min(match_len, ahead);
    unsigned step;
    if (match_len <= 1) {
      put_bits(0x100u | s_.window[c], 9);
      step = 1;
    } else {
      put_bits((position_of(match_link_) << 4) | (match_len - 2), 15);
      step = match_len;
    }
    while (step-- > 0) {
      const unsigned incoming = (c + kLookAhead) & kWindowMask;
      remove(link_of(incoming));
      const int b = fetch();
      if (b < 0) --ahead;
      else store_in_window(incoming, static_cast<std::uint8_t>(b));
      c = (c + 1) & kWindowMask;
      if (ahead != 0) match_len = insert(c);
    }
  }
  put_bits(0, 11);  // end token: flag 0, position 0
  put_final_bits();
  return out_pos_;
}

}  // namespace

EncodeWork::EncodeWork() : state_(std::make_unique<State>()) {}
EncodeWork::~EncodeWork() = default;
EncodeWork::EncodeWork(EncodeWork&&) noexcept = default;
EncodeWork& EncodeWork::operator=(EncodeWork&&) noexcept = default;

std::span<const char> Encode(std::span<const char> text, EncodeWork& work) {
  const std::size_t length = Encoder(*work.state_, text).run();
  return {work.state_->out.data(), length};
}

}  // namespace lzss
