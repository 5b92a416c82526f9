/*
 * Encodes a byte vector with a 1024-byte ring window and a binary search tree over window
 * positions. run() fills a 17-byte lookahead, then loops: write a literal or match token, then for
 * each byte consumed remove the position about to be overwritten, read a byte, and insert the new
 * position. insert() returns the best match length and leaves its position in q, which run() must
 * write before the next insert.
 */
#include "reference_encoder.h"

namespace {

constexpr int N = 1024;
constexpr int F = 17;
constexpr int ROOT = N;

struct Reference {
  explicit Reference(const std::vector<std::uint8_t>& input) : in(input) {}

  const std::vector<std::uint8_t>& in;
  std::size_t in_pos = 0;
  std::vector<std::uint8_t> out;
  std::uint8_t window[N] = {};
  // Link 0 means "no node", so coding starts at position 1 and insert() skips position 0. The root
  // hangs from larger[ROOT].
  int parent[N + 1] = {};
  int smaller[N + 1] = {};
  int larger[N + 1] = {};
  int mask = 0x80;
  int byte = 0;
  int q = 0;

  int fetch() { return in_pos < in.size() ? in[in_pos++] : -1; }

  void put_bit(int bit) {
    if (bit) byte |= mask;
    mask >>= 1;
    if (mask == 0) {
      out.push_back(static_cast<std::uint8_t>(byte));
      byte = 0;
      mask = 0x80;
    }
  }
  void put_field(int value, int bits) {
    for (int i = bits - 1; i >= 0; --i) put_bit((value >> i) & 1);
  }

  int insert(int n) {
    if (n == 0) return 0;
    int t = larger[ROOT];
    int best = 0;
    for (;;) {
      int i = 0;
      int d = 0;
      while (i < F) {
        d = window[(n + i) % N] - window[(t + i) % N];
        if (d != 0) break;
        ++i;
      }
      // With >=, a tie goes to the node met later, deeper in the tree; the choice changes the
      // output bytes.
      if (i >= best) {
        best = i;
        q = t;
        if (best >= F) {
          replace(t, n);
          return best;
        }
      }
      int& link = d >= 0 ? larger[t] : smaller[t];
      if (link == 0) {
        link = n;
        parent[n] = t;
        smaller[n] = 0;
        larger[n] = 0;
        return best;
      }
      t = link;
    }
  }

  void contract(int old_node, int new_node) {
    parent[new_node] = parent[old_node];
    int up = parent[old_node];
    if (larger[up] == old_node) larger[up] = new_node;
    else smaller[up] = new_node;
    parent[old_node] = 0;
  }

  void replace(int old_node, int new_node) {
    int up = parent[old_node];
    if (smaller[up] == old_node) smaller[up] = new_node;
    else larger[up] = new_node;
    parent[new_node] = parent[old_node];
    smaller[new_node] = smaller[old_node];
    larger[new_node] = larger[old_node];
    parent[smaller[new_node]] = new_node;
    parent[larger[new_node]] = new_node;
    parent[old_node] = 0;
  }

  void remove(int p) {
    if (parent[p] == 0) return;
    if (larger[p] == 0) {
      contract(p, smaller[p]);
    } else if (smaller[p] == 0) {
      contract(p, larger[p]);
    } else {
      // r, the largest node below p's smaller side, has no larger child, so removing it first is a
      // simple contract; replace() then copies p's updated links.
      int r = smaller[p];
      while (larger[r] != 0) r = larger[r];
      remove(r);
      replace(p, r);
    }
  }

  void run() {
    int c = 1;
    int a = 0;
    for (; a < F; ++a) {
      int b = fetch();
      if (b < 0) break;
      window[1 + a] = static_cast<std::uint8_t>(b);
    }
    larger[ROOT] = 1;
    parent[1] = ROOT;
    int m = 0;
    while (a > 0) {
      // Bytes past the input's end are stale, so a match may not exceed the a bytes left.
      if (m > a) m = a;
      int r;
      if (m <= 1) {
        put_bit(1);
        put_field(window[c], 8);
        r = 1;
      } else {
        put_bit(0);
        put_field(q, 10);
        // Lengths 2..17 fit four bits as 0..15. Ten 'a's give one literal, then q = 1 and m = 9,
        // stored as 7.
        put_field(m - 2, 4);
        r = m;
      }
      for (int k = 0; k < r; ++k) {
        // Unlink this position before its byte changes, while it still names the old string.
        remove((c + F) % N);
        int b = fetch();
        if (b < 0) --a;
        else window[(c + F) % N] = static_cast<std::uint8_t>(b);
        c = (c + 1) % N;
        if (a != 0) m = insert(c);
      }
    }
    // Position 0 is never in the tree, so a match at 0 can serve as the end token.
    put_bit(0);
    put_field(0, 10);
    if (mask != 0x80) out.push_back(static_cast<std::uint8_t>(byte));
  }
};

}  // namespace

std::vector<std::uint8_t> reference_lzss_encode(const std::vector<std::uint8_t>& input) {
  Reference ref(input);
  ref.run();
  return ref.out;
}
