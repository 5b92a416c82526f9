// Deterministic benchmark data: message-like text (greetings, quoted lines,
// sentences of English-like words, per-author signatures) and incompressible
// bytes. The same seed gives the same bytes on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

// splitmix64: small, fast and fully specified.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The sum wraps modulo 2^64, which is well defined for unsigned values. Only this addition
    // changes the state; the mixing below works on a copy.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1, so below(3) is 0, 1 or 2. n must not be 0, as the remainder would then be
  // undefined.
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  // Skewed towards small values, as word frequencies are.
  unsigned skewed(unsigned n) {
    // The top 53 bits divided by 2^53 give a double in [0, 1) without rounding.
    const double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
    // Cubing pulls values towards 0: with n = 1200, u = 0.5 gives 150, so half of all draws land
    // in the first 150 entries.
    return static_cast<unsigned>(n * u * u * u);
  }

 private:
  std::uint64_t state_;
};

// Builds a vocabulary and one signature per name, then appends whole messages until the size is
// reached. Everything draws from one generator in a fixed order, so adding, removing or moving a
// draw changes all the text that follows it.
inline std::string message_text(std::size_t size_bytes, std::uint64_t seed = 1) {
  static const char* const kCommon[] = {
      "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was", "for", "on",
      "are", "with", "as", "I", "his", "they", "be", "at", "one", "have", "this", "from", "or",
      "had", "by", "but", "what", "some", "we", "can", "out", "other", "were", "all", "there",
      "when", "up", "use", "your", "how", "said", "an", "each", "she", "which", "do", "their",
      "time", "if", "will", "way", "about", "many", "then", "them", "would", "like", "so",
      "these", "her", "long", "make", "thing", "see", "him", "two", "has", "look", "more",
      "day", "could", "go", "come", "did", "my", "sound", "no", "most", "number", "who", "over",
      "know", "water", "than", "call", "first", "people", "may", "down", "side", "been", "now",
      "find", "board", "message", "file", "modem", "sysop", "upload", "download", "node",
      "conference", "baud", "door", "game", "software", "disk", "drive", "program", "reply"};
  static const char* const kSyllables[] = {"ba", "ker", "lo", "mi", "ton", "ra", "vel", "sin",
                                           "de", "por", "ta", "qui", "ne", "ment", "ly", "ing",
                                           "con", "ex", "pro", "ad", "ter", "al", "ous", "ive"};
  static const char* const kNames[] = {"Alice", "Bob", "Carol", "Dave", "Erin", "Frank",
                                       "Grace", "Heidi", "Ivan", "Judy", "Mallory", "Oscar"};
  Random rng(seed);
  // The fixed words take the lowest indexes, which skewed() picks most often; the remaining slots
  // get made-up words of one to three syllables. Made-up words may repeat.
  std::string vocabulary[1200];
  for (unsigned i = 0; i < std::size(vocabulary); ++i) {
    if (i < std::size(kCommon)) {
      vocabulary[i] = kCommon[i];
      continue;
    }
    const unsigned parts = 1 + rng.below(3);
    for (unsigned p = 0; p < parts; ++p) vocabulary[i] += kSyllables[rng.below(std::size(kSyllables))];
  }
  std::string signatures[std::size(kNames)];
  // The highest indexes used, for i = 11, are 377, 233 and 161, all inside the vocabulary. A
  // larger name list or a smaller vocabulary must keep them so.
  for (unsigned i = 0; i < std::size(kNames); ++i)
    signatures[i] = std::string("--\r\n") + kNames[i] + " of the " + vocabulary[300 + i * 7] +
                    " BBS, node " + std::to_string(1 + i % 4) + "\r\n" + "... " +
                    vocabulary[200 + i * 3] + " " + vocabulary[150 + i] + "!\r\n";

  std::string text;
  // The loop may run past the target by one message. That is at most 14 lines of 72 characters
  // plus greeting, quotes and signature, which fits in the spare 4096 bytes, so the string does
  // not reallocate.
  text.reserve(size_bytes + 4096);
  // Must not start empty, because below(count) divides by the number of lines. Later messages keep
  // this true by leaving at least three lines each.
  std::vector<std::string> previous_lines{"Welcome to the board"};
  std::vector<std::string> lines_now;
  while (text.size() < size_bytes) {
    const unsigned from = rng.below(std::size(kNames));
    const unsigned to = rng.below(std::size(kNames));
    text += std::string("Hi ") + kNames[to] + ",\r\n\r\n";
    if (rng.below(2) == 0) {
      const unsigned count = static_cast<unsigned>(previous_lines.size());
      const unsigned first = rng.below(count);
      const unsigned quoted = 1 + rng.below(4);
      for (unsigned q = first; q < first + quoted && q < count; ++q)
        text += " " + std::string(1, kNames[to][0]) + "> " + previous_lines[q] + "\r\n";
      text += "\r\n";
    }
    const unsigned lines = 3 + rng.below(12);
    std::string line;
    bool sentence_start = true;
    // Each pass adds one word; l advances only when a line is written out.
    for (unsigned l = 0; l < lines;) {
      std::string word = vocabulary[rng.skewed(std::size(vocabulary))];
      // Subtracting 32 turns an ASCII lower-case letter into its capital; the range test leaves
      // "I" alone.
      if (sentence_start && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
      sentence_start = false;
      const unsigned mark = rng.below(12);
      if (mark == 0) {
        word += '.';
        sentence_start = true;
      } else if (mark == 1) {
        word += ',';
      }
      // The 1 is the joining space. A 66-character line takes a 5-letter word to reach exactly 72,
      // while a 6-letter word makes 73, so the line is written and the word begins the next one.
      if (line.size() + word.size() + 1 > 72) {
        text += line + "\r\n";
        lines_now.push_back(line);
        line.clear();
        ++l;
      }
      if (!line.empty()) line += ' ';
      line += word;
    }
    text += "\r\n" + signatures[from] + "\r\n";
    // Makes this message's lines the ones the next message may quote, without copying the strings.
    previous_lines.swap(lines_now);
    lines_now.clear();
  }
  // Cuts to the exact size, possibly in the middle of a message.
  text.resize(size_bytes);
  return text;
}

inline std::string noise(std::size_t size_bytes, std::uint64_t seed = 2) {
  Random rng(seed);
  std::string out(size_bytes, '\0');
  for (std::size_t i = 0; i < size_bytes; i += 8) {
    const std::uint64_t v = rng.next();
    // Takes each value's bytes lowest first by shifting, so the result does not depend on the
    // machine's byte order. The second bound handles a size that is no multiple of 8: for 10
    // bytes, the second value supplies two.
    for (std::size_t k = 0; k < 8 && i + k < size_bytes; ++k)
      out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

}  // namespace corpus
