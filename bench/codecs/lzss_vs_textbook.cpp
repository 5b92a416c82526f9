// Our LZSS encoder against a plain textbook implementation of the same tree
// walk (tests/lzss/reference_encoder.cpp: bit at a time, three arrays of
// links, no cached keys), on the same message-like text in the same run.
// Both must write the same bytes. Prints the speed ratio: the textbook's CPU
// time / ours, best of three each.
//
//   lzss_vs_textbook [TEXT_MB]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzss/lzss.h"
#include "lzss/reference_encoder.h"

namespace {

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Run>
double BestOfThree(Run run) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const double start = ThreadCpuSeconds();
    run();
    best = std::min(best, ThreadCpuSeconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t text_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 8;
  const std::string text = corpus::message_text(text_mb << 20);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());

  lzss::EncodeWork work;
  std::span<const char> ours;
  std::vector<std::uint8_t> textbook;
  const double ours_s = BestOfThree([&] { ours = lzss::Encode(text, work); });
  const double textbook_s = BestOfThree([&] { textbook = reference_lzss_encode(bytes); });
  if (!std::equal(ours.begin(), ours.end(), textbook.begin(), textbook.end(),
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    std::fputs("lzss_vs_textbook: the two encoders wrote different bytes\n", stderr);
    return 1;
  }
  std::printf("lzss-encode of %zu MB of text: ours %.2f s, textbook %.2f s (CPU), "
              "identical output; speed = textbook / ours = %.2f\n",
              text_mb, ours_s, textbook_s, textbook_s / ours_s);
  return 0;
}
