// Renumbering a conference in which every message starts a thread: the
// one-pass renumbering against the classic loop, side by side, and the
// one-pass time as the conference grows (it stays linear).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "thread_renumberer.h"

namespace {

struct Message {
  std::int32_t number, origin;
};

// Every message starts a thread and answers the one before it.
std::vector<Message> AllThreads(std::int32_t count) {
  std::vector<Message> messages;
  for (std::int32_t k = 0; k < count; ++k) messages.push_back({3 * k + 7, k > 0 ? 3 * k + 4 : 0});
  return messages;
}

double ClassicSeconds(std::vector<Message> m, std::int64_t& checksum) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t j = 0; j < m.size(); ++j) {
    const std::int32_t old = m[j].number;
    m[j].number = static_cast<std::int32_t>(j + 1);
    for (std::size_t k = j + 1; k < m.size(); ++k) {
      if (m[k].origin == old) m[k].origin = static_cast<std::int32_t>(j + 1);
    }
  }
  for (const Message& x : m) checksum += x.number * 31 + x.origin;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double OnePassSeconds(const std::vector<Message>& m, std::int64_t& checksum) {
  const auto start = std::chrono::steady_clock::now();
  ThreadRenumberer renumberer;
  for (const Message& x : m) {
    const ThreadLinks links = renumberer.Next(x.number, x.origin, x.origin, true);
    checksum += links.number * 31 + links.header_origin;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::vector<Message> conference = AllThreads(100000);
  std::int64_t classic_sum = 0, one_pass_sum = 0;
  const double classic = ClassicSeconds(conference, classic_sum);
  const double one_pass = OnePassSeconds(conference, one_pass_sum);
  std::printf("100000 messages, every one a thread: classic %.3f s, one pass %.4f s, ratio %.0f, "
              "results %s\n",
              classic, one_pass, classic / one_pass, classic_sum == one_pass_sum ? "equal" : "DIFFER");
  for (const std::int32_t count : {100000, 1000000, 10000000}) {
    std::int64_t sum = 0;
    const double seconds = OnePassSeconds(AllThreads(count), sum);
    std::printf("one pass, %8d messages: %.4f s (%.0f ns per message)\n", count, seconds,
                seconds * 1e9 / count);
  }
  return classic_sum == one_pass_sum ? 0 : 1;
}
