// Renumbering a conference in which every message answers the one before it
// and two of every three are removed, so that most links go through removed
// messages: ours against a plain reading of the rules (a search of the whole
// conference for every link it follows), side by side, and ours as the
// conference grows (it stays linear), with rising numbers and with numbers
// out of order.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "renumbering.h"

namespace {

struct Message {
  std::int32_t number, origin;
  bool kept;
};

std::vector<Message> Replies(std::int32_t count, bool rising) {
  std::vector<Message> messages;
  for (std::int32_t k = 0; k < count; ++k) {
    // Out of order: the numbers of each pair of messages swapped.
    const std::int32_t slot = rising ? k : k ^ 1;
    messages.push_back({3 * slot + 7, k > 0 ? 3 * (rising ? k - 1 : (k - 1) ^ 1) + 7 : 0, k % 3 == 0});
  }
  return messages;
}

double PlainSeconds(const std::vector<Message>& m, std::int64_t& checksum) {
  const auto start = std::chrono::steady_clock::now();
  const auto find = [&](std::int32_t number) {
    if (number <= 0) return -1;
    for (std::size_t q = 0; q < m.size(); ++q) {
      if (m[q].number == number) return static_cast<int>(q);
    }
    return -1;
  };
  std::vector<std::int32_t> new_number(m.size(), 0);
  std::int32_t next = 0;
  for (std::size_t p = 0; p < m.size(); ++p) {
    if (m[p].kept) new_number[p] = ++next;
  }
  for (std::size_t p = 0; p < m.size(); ++p) {
    if (!m[p].kept) continue;
    int t = find(m[p].origin);
    while (t >= 0 && !m[static_cast<std::size_t>(t)].kept) t = find(m[static_cast<std::size_t>(t)].origin);
    checksum += new_number[p] * 31 + (t < 0 ? 0 : new_number[static_cast<std::size_t>(t)]);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double OursSeconds(const std::vector<Message>& m, std::int64_t& checksum) {
  const auto start = std::chrono::steady_clock::now();
  Renumbering renumbering;
  renumbering.Reserve(static_cast<std::int64_t>(m.size()));
  for (const Message& x : m) renumbering.Add(x.number, x.origin, x.kept);
  for (const RenumberedLinks& links : renumbering.Links()) {
    checksum += links.number * 31 + links.origin;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::vector<Message> conference = Replies(30000, true);
  std::int64_t plain_sum = 0, ours_sum = 0;
  const double plain = PlainSeconds(conference, plain_sum);
  const double ours = OursSeconds(conference, ours_sum);
  std::printf("30000 messages, two of three removed: plain %.3f s, ours %.4f s, ratio %.0f, "
              "results %s\n",
              plain, ours, plain / ours, plain_sum == ours_sum ? "equal" : "DIFFER");
  for (const bool rising : {true, false}) {
    for (const std::int32_t count : {100000, 1000000, 10000000}) {
      std::int64_t sum = 0;
      const double seconds = OursSeconds(Replies(count, rising), sum);
      std::printf("ours, %8d messages, numbers %s: %.4f s (%.0f ns per message)\n", count,
                  rising ? "rising      " : "out of order", seconds, seconds * 1e9 / count);
    }
  }
  return plain_sum == ours_sum ? 0 : 1;
}
