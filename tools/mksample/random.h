// The sample's own pseudo-random numbers: SplitMix64, so that the same seed
// gives the same installation on every host and with every standard library.
#pragma once

#include <cstddef>
#include <cstdint>

// The parts of an installation that draw numbers of their own.
enum class SamplePart : std::uint64_t {
  kMessages = 1,  // per conference
  kTextMethod,    // per conference: which texts are offered to LZSS
  kLayout21,      // per conference: 2.1 text order and sharing
  kUsers,
  kStanding,      // per user and conference or area
  kAreas,
  kLists,         // per area
  kPrograms,      // per distribution program
};

class SampleRandom {
 public:
  explicit SampleRandom(std::uint64_t seed) : state_(seed) {}

  // A generator of its own for one part of the installation (conference 3's
  // messages, the user list...), so that parts do not shift each other.
  static SampleRandom For(std::uint64_t seed, SamplePart part, std::uint64_t index = 0) {
    SampleRandom mix(seed ^ (static_cast<std::uint64_t>(part) * 0x9E3779B97F4A7C15ull) ^
                     (index * 0xD1B54A32D192ED03ull));
    return SampleRandom(mix.Next());
  }

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // 0 .. n-1 (0 when n is 0).
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
  }

  // lo .. hi inclusive.
  std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }

  // True with the given chance in a thousand.
  bool PerMille(unsigned chance) { return Below(1000) < chance; }

  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};
