// LZSS encoder: window positions sorted in a binary tree by the 17-byte
// strings that start at them; each new position is inserted, and the longest
// string met on its insertion path becomes the match. The tree updates are
// done exactly as the stored format's writer does them (including the quirks
// of entry 0), because the match chosen among equally long candidates depends
// on the shape of the tree and the stream must come out byte for byte the same.
#include <algorithm>
#include <bit>

#include "lzss/lzss_state.h"

namespace lzss_detail {

LzssStatus last_status = LzssStatus::ok;

namespace {

unsigned short read_memory(char* dest, unsigned short n, void*) { return READBUFFER(dest, n); }
unsigned short write_memory(const char* src, unsigned short n, void*) {
  return WRITEBUFFER(src, n);
}

}  // namespace

LzssIo memory_io() { return LzssIo{read_memory, write_memory, nullptr}; }

}  // namespace lzss_detail

LzssStatus lzss_status() { return lzss_detail::last_status; }

namespace {

using namespace lzss_detail;

constexpr unsigned kRoot = kWindowBytes;  // tree entry whose larger child is the top node
constexpr std::uint16_t kNone = 0;

// One tree entry: links to its parent and two children (0 = none).
struct Node {
  std::uint16_t parent;
  std::uint16_t smaller;
  std::uint16_t larger;
};

struct EncoderState {
  // Window, followed by a copy of its first 17 bytes (and padding for 8-byte
  // loads) so that a string starting anywhere can be read without wrapping.
  std::uint8_t window[kWindowBytes + 24];
  Node tree[kWindowBytes + 1];  // entry 1024 is the root
  std::uint8_t out_block[kOutBlockBytes];
  std::uint8_t in_block[4000];  // staging for the source
};

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class Encoder {
 public:
  Encoder(EncoderState& s, const LzssIo& io) : s_(s), io_(io) {}

  std::uint32_t run();

 private:
  // --- byte layer -------------------------------------------------------
  // Next input byte, or -1 at the end of the input.
  int fetch() {
    if (in_pos_ == in_count_) {
      if (in_ended_) return -1;
      in_count_ = io_.read(reinterpret_cast<char*>(s_.in_block), sizeof s_.in_block, io_.param);
      in_pos_ = 0;
      if (in_count_ == 0) {
        in_ended_ = true;
        return -1;
      }
    }
    return s_.in_block[in_pos_++];
  }

  void flush_block() {
    if (out_pos_ == 0) return;
    const auto n = static_cast<unsigned short>(out_pos_);
    out_pos_ = 0;
    if (refused_) return;
    if (io_.write(reinterpret_cast<const char*>(s_.out_block), n, io_.param) == n) total_ += n;
    else refused_ = true;
  }

  // --- bit layer: fields go out most significant bit first ----------------
  void put_bits(std::uint32_t value, unsigned count) {
    bits_ = (bits_ << count) | value;
    bit_count_ += count;
    if (bit_count_ >= 32) {
      bit_count_ -= 32;
      const std::uint32_t word = static_cast<std::uint32_t>(bits_ >> bit_count_);
      const std::uint32_t be = __builtin_bswap32(word);
      std::memcpy(s_.out_block + out_pos_, &be, 4);
      out_pos_ += 4;
      if (out_pos_ == kOutBlockBytes) flush_block();
    }
  }

  void put_final_bits() {
    while (bit_count_ >= 8) {
      bit_count_ -= 8;
      store_byte(static_cast<std::uint8_t>(bits_ >> bit_count_));
    }
    if (bit_count_ > 0) store_byte(static_cast<std::uint8_t>(bits_ << (8 - bit_count_)));
    bit_count_ = 0;
  }

  void store_byte(std::uint8_t b) {
    s_.out_block[out_pos_++] = b;
    if (out_pos_ == kOutBlockBytes) flush_block();
  }

  // --- window ---------------------------------------------------------
  void store_in_window(unsigned pos, std::uint8_t b) {
    s_.window[pos] = b;
    if (pos < kLookAhead) s_.window[pos + kWindowBytes] = b;
  }

  // --- tree -----------------------------------------------------------
  unsigned insert(unsigned n);
  void remove(unsigned p);
  void contract(unsigned old_node, unsigned new_node);
  void replace(unsigned old_node, unsigned new_node);

  EncoderState& s_;
  const LzssIo& io_;
  unsigned in_pos_ = 0;
  unsigned in_count_ = 0;
  bool in_ended_ = false;
  unsigned out_pos_ = 0;
  bool refused_ = false;
  std::uint32_t total_ = 0;
  std::uint64_t bits_ = 0;   // pending bits, the newest in the low end
  unsigned bit_count_ = 0;   // number of pending bits (< 32 between calls)
  unsigned match_pos_ = 0;   // window position of the match found by insert()
};

// Inserts window position n and returns the length of the longest string met
// on the way (0..17); match_pos_ is where it starts. Of equally long
// candidates the last one met wins. A position whose 17 bytes equal a node's
// takes that node's place.
unsigned Encoder::insert(unsigned n) {
  if (n == 0) return 0;
  const std::uint8_t* const key = s_.window + n;
  const std::uint64_t key_lo = load64(key);
  const std::uint64_t key_hi = load64(key + 8);
  Node* const tree = s_.tree;
  unsigned t = tree[kRoot].larger;
  unsigned best = 0;
  for (;;) {
    const std::uint8_t* const other = s_.window + t;
    unsigned same;  // bytes equal before the first difference
    std::uint64_t diff = key_lo ^ load64(other);
    if (diff != 0) {
      same = static_cast<unsigned>(std::countr_zero(diff)) >> 3;
    } else if ((diff = key_hi ^ load64(other + 8)) != 0) {
      same = 8 + (static_cast<unsigned>(std::countr_zero(diff)) >> 3);
    } else {
      same = key[16] == other[16] ? 17 : 16;
    }
    if (same >= best) {
      best = same;
      match_pos_ = t;
      if (best >= kLookAhead) {
        replace(t, n);
        return best;
      }
    }
    std::uint16_t& link = key[same] > other[same] ? tree[t].larger : tree[t].smaller;
    if (link == kNone) {
      link = static_cast<std::uint16_t>(n);
      tree[n] = Node{static_cast<std::uint16_t>(t), kNone, kNone};
      return best;
    }
    t = link;
  }
}

void Encoder::contract(unsigned old_node, unsigned new_node) {
  Node* const tree = s_.tree;
  const unsigned up = tree[old_node].parent;
  tree[new_node].parent = static_cast<std::uint16_t>(up);
  if (tree[up].larger == old_node) tree[up].larger = static_cast<std::uint16_t>(new_node);
  else tree[up].smaller = static_cast<std::uint16_t>(new_node);
  tree[old_node].parent = kNone;
}

void Encoder::replace(unsigned old_node, unsigned new_node) {
  Node* const tree = s_.tree;
  const unsigned up = tree[old_node].parent;
  if (tree[up].smaller == old_node) tree[up].smaller = static_cast<std::uint16_t>(new_node);
  else tree[up].larger = static_cast<std::uint16_t>(new_node);
  tree[new_node] = tree[old_node];
  tree[tree[new_node].smaller].parent = static_cast<std::uint16_t>(new_node);
  tree[tree[new_node].larger].parent = static_cast<std::uint16_t>(new_node);
  tree[old_node].parent = kNone;
}

void Encoder::remove(unsigned p) {
  Node* const tree = s_.tree;
  if (tree[p].parent == kNone) return;
  if (tree[p].larger == kNone) {
    contract(p, tree[p].smaller);
  } else if (tree[p].smaller == kNone) {
    contract(p, tree[p].larger);
  } else {
    unsigned r = tree[p].smaller;
    while (tree[r].larger != kNone) r = tree[r].larger;
    remove(r);
    replace(p, r);
  }
}

std::uint32_t Encoder::run() {
  unsigned c = 1;  // current window position
  unsigned ahead = 0;
  while (ahead < kLookAhead) {
    const int b = fetch();
    if (b < 0) break;
    store_in_window(1 + ahead, static_cast<std::uint8_t>(b));
    ++ahead;
  }
  s_.tree[kRoot].larger = 1;
  s_.tree[1] = Node{kRoot, kNone, kNone};

  unsigned match_len = 0;
  while (ahead > 0 && !refused_) {
    match_len = std::min(match_len, ahead);
    unsigned step;
    if (match_len <= 1) {
      put_bits(0x100u | s_.window[c], 9);
      step = 1;
    } else {
      put_bits((match_pos_ << 4) | (match_len - 2), 15);
      step = match_len;
    }
    while (step-- > 0) {
      const unsigned incoming = (c + kLookAhead) & kWindowMask;
      remove(incoming);
      const int b = fetch();
      if (b < 0) --ahead;
      else store_in_window(incoming, static_cast<std::uint8_t>(b));
      c = (c + 1) & kWindowMask;
      if (ahead != 0) match_len = insert(c);
    }
  }
  put_bits(0, 11);  // end token: flag 0, position 0
  put_final_bits();
  flush_block();
  last_status = refused_ ? LzssStatus::output_full : LzssStatus::ok;
  return total_;
}

}  // namespace

std::uint32_t lzss_encode_stream(char* work, const LzssIo& io) {
  EncoderState* const state = start_state<EncoderState, kLzssEncodeWorkBytes>(work);
  return Encoder(*state, io).run();
}

std::uint32_t lzss_encode(char* work) { return lzss_encode_stream(work, memory_io()); }
