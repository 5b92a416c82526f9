/*
 * Tests dcl::Implode and dcl::Explode against fixed streams, against each other and against
 * damaged input. Streams come from hex text, from hand-written bit strings or from Implode itself,
 * and two run helpers pass them through the codec and copy the result into a vector. Those helpers
 * also check the size limits on each call, so every test that uses them covers the bounds too.
 * Generated inputs have fixed seeds, which makes a failure repeatable.
 */
#include "dcl/dcl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads two digits at every third position, so the bytes must be separated by exactly one
// character. "01 ff" is read at 0 and 3 and gives two bytes.
Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Packs bits given as '0'/'1' text into bytes from the least significant bit up.
Bytes pack_bits(const Bytes& header, const std::string& bits) {
  // The header bytes are kept whole and the bits start in a fresh byte after them. "1100000001"
  // becomes 03 02: bits 0 and 1 of the first byte, then bit 1 of the second. Unused high bits of
  // the last byte stay zero.
  Bytes out = header;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i % 8 == 0) out.push_back(0);
    if (bits[i] == '1') out.back() = static_cast<std::uint8_t>(out.back() | (1u << (i % 8)));
  }
  return out;
}

// The span only views the vector's memory, so the vector must outlive every use of it.
std::span<const char> chars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Result {
  dcl::Status code;
  Bytes output;
};

// The default capacity sets no practical limit. The decoded bytes are copied into the Result
// before the local work area goes out of scope.
Result run_explode(const Bytes& stream, std::size_t capacity = SIZE_MAX) {
  dcl::ExplodeWork work;
  const dcl::Exploded text = dcl::Explode(chars(stream), capacity, work);
  EXPECT_LE(text.bytes.size(), capacity);
  return {text.status, Bytes(text.bytes.begin(), text.bytes.end())};
}

// Holds every stream the tests make to the size MaxImplodedBytes promises for its input, including
// random data that hardly compresses.
Bytes run_implode(const Bytes& input, dcl::LiteralMode mode, dcl::Dictionary dictionary) {
  dcl::ImplodeWork work;
  const std::span<const char> stream = dcl::Implode(chars(input), mode, dictionary, work);
  EXPECT_LE(stream.size(), dcl::MaxImplodedBytes(input.size()));
  return Bytes(stream.begin(), stream.end());
}

constexpr auto kBinary = dcl::LiteralMode::kBinary;
constexpr auto kAscii = dcl::LiteralMode::kAscii;
constexpr dcl::Dictionary kDictionaries[] = {dcl::Dictionary::k1024, dcl::Dictionary::k2048,
                                             dcl::Dictionary::k4096};

// The standard fixes mt19937's sequence for a given seed, so each run gets the same bytes. A small
// alphabet makes repeats frequent: with 3, only the values 0 to 2 occur.
Bytes random_bytes(std::size_t size, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

// Repeats a few words so that matches are plentiful, then cuts the text to the exact size,
// possibly in mid-word.
Bytes message_text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"the",    "message", "base", "sysop",  "node", "file",
                                       "areas",  "reply",   "and",  "to",     "of",   "a",
                                       "\r\n> ", "\r\n",    "BBS",  "Hello,", "--",   "1995"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    text += kWords[rng() % std::size(kWords)];
    text += ' ';
  }
  text.resize(size);
  return bytes_of(text);
}

struct Vector {
  const char* stream;
  dcl::LiteralMode mode;
  dcl::Dictionary dictionary;
  std::string text;
};

const Vector kVectors[] = {
    {"00 04 82 24 25 8f 80 7f", kBinary, dcl::Dictionary::k1024, "AIAIAIAIAIAIA"},
    {"01 04 01 ff", kAscii, dcl::Dictionary::k1024, ""},
    {"01 04 50 2c ef 98 26 48 06 fc 03", kAscii, dcl::Dictionary::k1024, std::string("Hi all\0", 7)},
    {"01 04 14 db 34 75 9f bc 02 fe 01", kAscii, dcl::Dictionary::k1024, "hello hello hello"},
    {"00 06 f0 02 fc 07 82 c9 40 c0 3f", kBinary, dcl::Dictionary::k4096, std::string(600, 'x')},
    {"00 05 c2 88 19 4b 17 01 ff", kBinary, dcl::Dictionary::k2048, "abcabcabcabc"},
};

TEST(Explode, KnownVectors) {
  for (const Vector& v : kVectors) {
    const Result r = run_explode(from_hex(v.stream));
    EXPECT_EQ(r.code, dcl::Status::kOk) << v.stream;
    EXPECT_EQ(r.output, bytes_of(v.text)) << v.stream;
  }
}

// For these inputs the obvious choice of matches is the one the vectors show.
TEST(Implode, WritesTheKnownVectors) {
  for (const Vector& v : kVectors)
    EXPECT_EQ(run_implode(bytes_of(v.text), v.mode, v.dictionary), from_hex(v.stream)) << v.stream;
}

// One literal in ASCII mode: its code from the format's table, then the end.
TEST(Implode, AsciiLiteralCodes) {
  const struct {
    std::uint8_t byte;
    std::string code;
  } cases[] = {
      {0x00, "00001001001"}, {0x0a, "0100011"},  {0x0d, "0100010"},     {0x1a, "0000001001001"},
      {0x20, "1111"},        {0x41, "100011"},   {0x65, "11011"},       {0x7f, "000001011100"},
      {0xb0, "000001011011"}, {0xe1, "000000101011"}, {0xe0, "0000000011000"},
      {0xff, "0000000000000"},
  };
  for (const auto& c : cases) {
    // A 0 announces a literal and a 1 a match, whose longest length code serves as the end. For
    // 0x20 the 21 bits 0 1111 1 0000000 11111111 pack into 3e e0 1f after the header.
    const Bytes expected = pack_bits({1, 4}, "0" + c.code + "1" + "0000000" + "11111111");
    EXPECT_EQ(run_implode(Bytes{c.byte}, kAscii, dcl::Dictionary::k1024), expected) << int(c.byte);
    EXPECT_EQ(run_explode(expected).output, Bytes{c.byte}) << int(c.byte);
  }
}

TEST(ImplodeExplode, RoundTripEveryModeAndDictionary) {
  Bytes far_repeat = random_bytes(3000, 1);  // repeats 3000 bytes back: only 4096 reaches
  // A separate copy is needed because inserting a vector's own range into itself is undefined.
  const Bytes copy = far_repeat;
  far_repeat.insert(far_repeat.end(), copy.begin(), copy.end());
  Bytes all_values(256);
  for (unsigned i = 0; i < 256; ++i) all_values[i] = static_cast<std::uint8_t>(i);
  // Covers no input, a single byte, text, data with few and with many repeats, one long run, a
  // distance beyond the smaller dictionaries, and each byte value once.
  const Bytes inputs[] = {
      {},
      {0x41},
      message_text(100000, 2),
      random_bytes(40000, 3),
      random_bytes(20000, 4, 3),
      Bytes(5000, 0),
      far_repeat,
      all_values,
  };
  for (const dcl::LiteralMode mode : {kBinary, kAscii}) {
    for (const dcl::Dictionary dictionary : kDictionaries) {
      for (const Bytes& input : inputs) {
        const Bytes stream = run_implode(input, mode, dictionary);
        // Stops the test before the two header bytes are indexed in a stream too short to hold
        // them.
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], static_cast<unsigned>(mode));
        EXPECT_EQ(stream[1], static_cast<unsigned>(dictionary));
        const Result back = run_explode(stream);
        EXPECT_EQ(back.code, dcl::Status::kOk);
        EXPECT_EQ(back.output, input) << "mode " << int(mode) << " dictionary " << int(dictionary)
                                      << " size " << input.size();
      }
    }
  }
}

TEST(ImplodeExplode, CompressesText) {
  const Bytes text = message_text(50000, 5);
  EXPECT_LT(run_implode(text, kAscii, dcl::Dictionary::k1024).size(), text.size() / 2);
  // A match covers at most 518 bytes, so 50000 equal bytes take about 97 matches of a few bytes
  // each, well under the limit.
  EXPECT_LT(run_implode(Bytes(50000, 'a'), kBinary, dcl::Dictionary::k4096).size(), 1000u);
}

TEST(Explode, RejectsBadHeadersAndStreams) {
  // The first three streams end inside the header or right after it. Dictionary codes 3 and 7 lie
  // just outside the valid range 4 to 6. The last two have good headers, but their matches reach
  // back before the start of the output.
  const struct {
    Bytes stream;
    dcl::Status code;
  } cases[] = {
      {{}, dcl::Status::kTruncated},
      {{0x00}, dcl::Status::kTruncated},
      {{0x00, 0x04}, dcl::Status::kTruncated},
      {{0x02, 0x04, 0x01, 0xff}, dcl::Status::kBadLiteralMode},
      {{0x00, 0x03, 0x01, 0xff}, dcl::Status::kBadDictionarySize},
      {{0x00, 0x07, 0x01, 0xff}, dcl::Status::kBadDictionarySize},
      // A match of length 3, distance 1, before any byte was written.
      {pack_bits({0, 4}, "1" "11" "11" "0000" "1" "0000000" "11111111"),
       dcl::Status::kCorrupt},
      // Literal 'A', then a 2-byte match 2 bytes back (one byte exists).
      {pack_bits({0, 4}, "0" "10000010" "1" "101" "11" "10" "1" "0000000" "11111111"),
       dcl::Status::kCorrupt},
  };
  for (const auto& c : cases) EXPECT_EQ(run_explode(c.stream).code, c.code);
}

TEST(Explode, TruncatedStreamsEndWithAnError) {
  const Bytes text = message_text(20000, 6);
  for (const dcl::LiteralMode mode : {kBinary, kAscii}) {
    const Bytes stream = run_implode(text, mode, dcl::Dictionary::k2048);
    // Tries every length up to 40, then steps that grow with the position, so the header and first
    // codes are covered closely without thousands of runs.
    for (std::size_t cut = 0; cut < stream.size(); cut += 1 + cut / 40) {
      const Result r = run_explode(Bytes(stream.begin(), stream.begin() + cut));
      EXPECT_EQ(r.code, dcl::Status::kTruncated) << "cut at " << cut;
      // Must hold before the comparison below, which reads as many bytes of text as were decoded.
      // What came out before the cut has to be a prefix of the original.
      ASSERT_LE(r.output.size(), text.size());
      EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), text.begin()));
    }
  }
}

// Random streams and implode streams with a few bytes spoiled: Explode ends
// with a stream verdict (never a header error), and with half the full
// output as its capacity it gives exactly a prefix of that output.
TEST(Explode, RandomStreamsStayInBounds) {
  dcl::ExplodeWork work;
  int cut_short = 0;
  for (unsigned seed = 0; seed < 600; ++seed) {
    Bytes stream;
    if (seed % 2 == 0) {
      // At least 2 bytes long, so the two header bytes set below exist. Even seeds alternate
      // between modes 0 and 1, and the dictionary code runs through 4, 5 and 6.
      stream = random_bytes(2 + seed * 53 % 5000, 1000 + seed);
      stream[0] = static_cast<std::uint8_t>(seed % 4 / 2);
      stream[1] = static_cast<std::uint8_t>(4 + seed % 3);
    } else {
      stream = run_implode(message_text(500 + seed * 37 % 6000, seed), kAscii, kDictionaries[seed % 3]);
      std::mt19937 rng(seed);
      // Odd seeds give 2 or 4 flips. The offset starts at 2, so the header stays valid and only
      // the coded data is spoiled.
      for (unsigned flips = 1 + seed % 4; flips > 0; --flips)
        stream[2 + rng() % (stream.size() - 2)] ^= static_cast<std::uint8_t>(1u << rng() % 8);
    }
    SCOPED_TRACE(seed);
    const Result full = run_explode(stream);
    EXPECT_TRUE(full.code == dcl::Status::kOk || full.code == dcl::Status::kTruncated ||
                full.code == dcl::Status::kCorrupt)
        << dcl::StatusText(full.code);

    // An output of 0 bytes gives capacity 0 with nothing cut off, so kOutputFull is expected only
    // when the capacity is really smaller than the output.
    const std::size_t capacity = full.output.size() / 2;
    const Result half = run_explode(stream, capacity);
    EXPECT_EQ(half.output, Bytes(full.output.begin(), full.output.begin() + capacity));
    if (capacity < full.output.size()) {
      EXPECT_EQ(half.code, dcl::Status::kOutputFull);
      ++cut_short;
    }
  }
  EXPECT_GT(cut_short, 250);  // most streams decoded far enough to meet the bound
}

TEST(Explode, StopsAtItsCapacityAndIgnoresWhatFollowsTheEnd) {
  const Bytes text = message_text(30000, 8);
  Bytes stream = run_implode(text, kAscii, dcl::Dictionary::k1024);
  // Runs from no room at all to one byte less than the text needs.
  for (const std::size_t capacity : {0, 1, 517, 8192, 29999}) {
    const Result r = run_explode(stream, capacity);
    EXPECT_EQ(r.code, dcl::Status::kOutputFull) << capacity;
    EXPECT_EQ(r.output, Bytes(text.begin(), text.begin() + capacity)) << capacity;
  }
  stream.insert(stream.end(), {0x00, 0xff, 0x17});
  // The capacity equals the text's length exactly and the verdict is kOk, so kOutputFull means
  // that more output was due, not merely that the room is used up. The three extra bytes after the
  // end code are not decoded.
  const Result whole = run_explode(stream, 30000);
  EXPECT_EQ(whole.code, dcl::Status::kOk);
  EXPECT_EQ(whole.output, text);
}

}  // namespace
