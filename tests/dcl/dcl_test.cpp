#include "dcl/dcl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lzss/memblock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Packs bits given as '0'/'1' text into bytes from the least significant bit up.
Bytes pack_bits(const Bytes& header, const std::string& bits) {
  Bytes out = header;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i % 8 == 0) out.push_back(0);
    if (bits[i] == '1') out.back() = static_cast<std::uint8_t>(out.back() | (1u << (i % 8)));
  }
  return out;
}

// Callbacks over vectors; the input comes in pieces of `piece` bytes.
struct VectorIo {
  const Bytes* input = nullptr;
  std::size_t piece = 1u << 20;
  std::size_t pos = 0;
  Bytes output;
  std::size_t capacity = SIZE_MAX;

  static unsigned read(char* buf, unsigned* size, void* param) {
    auto& self = *static_cast<VectorIo*>(param);
    const std::size_t count =
        std::min({static_cast<std::size_t>(*size), self.piece, self.input->size() - self.pos});
    std::copy_n(self.input->begin() + static_cast<std::ptrdiff_t>(self.pos), count, buf);
    self.pos += count;
    return static_cast<unsigned>(count);
  }
  static void write(char* buf, unsigned* size, void* param) {
    auto& self = *static_cast<VectorIo*>(param);
    if (self.output.size() + *size > self.capacity) {
      *size = 0;
      return;
    }
    self.output.insert(self.output.end(), buf, buf + *size);
  }
};

struct Result {
  DclResult code;
  Bytes output;
};

Result run_explode(const Bytes& stream, std::size_t piece = 1u << 20) {
  std::vector<char> work(kExplodeWorkBytes);
  VectorIo io;
  io.input = &stream;
  io.piece = piece;
  const DclResult code = explode(VectorIo::read, VectorIo::write, work.data(), &io);
  return {code, io.output};
}

Bytes run_implode(const Bytes& input, unsigned type, unsigned dict_size,
                  std::size_t piece = 1u << 20) {
  std::vector<char> work(kImplodeWorkBytes);
  VectorIo io;
  io.input = &input;
  io.piece = piece;
  EXPECT_EQ(implode(VectorIo::read, VectorIo::write, work.data(), &io, &type, &dict_size),
            DclResult::ok);
  return io.output;
}

Bytes random_bytes(std::size_t size, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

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
  unsigned type;
  unsigned dict_size;
  std::string text;
};

const Vector kVectors[] = {
    {"00 04 82 24 25 8f 80 7f", kDclBinary, 1024, "AIAIAIAIAIAIA"},
    {"01 04 01 ff", kDclAscii, 1024, ""},
    {"01 04 50 2c ef 98 26 48 06 fc 03", kDclAscii, 1024, std::string("Hi all\0", 7)},
    {"01 04 14 db 34 75 9f bc 02 fe 01", kDclAscii, 1024, "hello hello hello"},
    {"00 06 f0 02 fc 07 82 c9 40 c0 3f", kDclBinary, 4096, std::string(600, 'x')},
    {"00 05 c2 88 19 4b 17 01 ff", kDclBinary, 2048, "abcabcabcabc"},
};

TEST(Explode, KnownVectors) {
  for (const Vector& v : kVectors) {
    const Result r = run_explode(from_hex(v.stream));
    EXPECT_EQ(r.code, DclResult::ok) << v.stream;
    EXPECT_EQ(r.output, bytes_of(v.text)) << v.stream;
    EXPECT_EQ(run_explode(from_hex(v.stream), 1).output, bytes_of(v.text)) << v.stream;
  }
}

// For these inputs the obvious choice of matches is the one the vectors show.
TEST(Implode, WritesTheKnownVectors) {
  for (const Vector& v : kVectors)
    EXPECT_EQ(run_implode(bytes_of(v.text), v.type, v.dict_size), from_hex(v.stream)) << v.stream;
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
    const Bytes expected = pack_bits({1, 4}, "0" + c.code + "1" + "0000000" + "11111111");
    EXPECT_EQ(run_implode(Bytes{c.byte}, kDclAscii, 1024), expected) << int(c.byte);
    EXPECT_EQ(run_explode(expected).output, Bytes{c.byte}) << int(c.byte);
  }
}

TEST(ImplodeExplode, RoundTripEveryModeAndDictionary) {
  Bytes far_repeat = random_bytes(3000, 1);  // repeats 3000 bytes back: only 4096 reaches
  const Bytes copy = far_repeat;
  far_repeat.insert(far_repeat.end(), copy.begin(), copy.end());
  Bytes all_values(256);
  for (unsigned i = 0; i < 256; ++i) all_values[i] = static_cast<std::uint8_t>(i);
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
  for (const unsigned type : {kDclBinary, kDclAscii}) {
    for (const unsigned dict : {1024u, 2048u, 4096u}) {
      for (const Bytes& input : inputs) {
        const Bytes stream = run_implode(input, type, dict, 777);
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], type);
        EXPECT_EQ(64u << stream[1], dict);
        const Result back = run_explode(stream, 333);
        EXPECT_EQ(back.code, DclResult::ok);
        EXPECT_EQ(back.output, input) << "type " << type << " dict " << dict << " size "
                                      << input.size();
      }
    }
  }
}

TEST(ImplodeExplode, CompressesText) {
  const Bytes text = message_text(50000, 5);
  EXPECT_LT(run_implode(text, kDclAscii, 1024).size(), text.size() / 2);
  EXPECT_LT(run_implode(Bytes(50000, 'a'), kDclBinary, 4096).size(), 1000u);
}

TEST(Implode, RejectsBadArguments) {
  std::vector<char> work(kImplodeWorkBytes);
  const Bytes input = bytes_of("text");
  VectorIo io;
  io.input = &input;
  unsigned type = 2;
  unsigned dict = 1024;
  EXPECT_EQ(implode(VectorIo::read, VectorIo::write, work.data(), &io, &type, &dict),
            DclResult::bad_literal_mode);
  type = kDclAscii;
  dict = 3000;
  EXPECT_EQ(implode(VectorIo::read, VectorIo::write, work.data(), &io, &type, &dict),
            DclResult::bad_dictionary_size);
  EXPECT_TRUE(io.output.empty());
}

TEST(Explode, RejectsBadHeadersAndStreams) {
  const struct {
    Bytes stream;
    DclResult code;
  } cases[] = {
      {{}, DclResult::truncated_stream},
      {{0x00}, DclResult::truncated_stream},
      {{0x00, 0x04}, DclResult::truncated_stream},
      {{0x02, 0x04, 0x01, 0xff}, DclResult::bad_literal_mode},
      {{0x00, 0x03, 0x01, 0xff}, DclResult::bad_dictionary_size},
      {{0x00, 0x07, 0x01, 0xff}, DclResult::bad_dictionary_size},
      // A match of length 3, distance 1, before any byte was written.
      {pack_bits({0, 4}, "1" "11" "11" "0000" "1" "0000000" "11111111"),
       DclResult::corrupt_stream},
      // Literal 'A', then a 2-byte match 2 bytes back (one byte exists).
      {pack_bits({0, 4}, "0" "10000010" "1" "101" "11" "10" "1" "0000000" "11111111"),
       DclResult::corrupt_stream},
  };
  for (const auto& c : cases) EXPECT_EQ(run_explode(c.stream).code, c.code);
}

TEST(Explode, TruncatedStreamsEndWithAnError) {
  const Bytes text = message_text(20000, 6);
  for (const unsigned type : {kDclBinary, kDclAscii}) {
    const Bytes stream = run_implode(text, type, 2048);
    for (std::size_t cut = 0; cut < stream.size(); cut += 1 + cut / 40) {
      const Result r = run_explode(Bytes(stream.begin(), stream.begin() + cut), 100);
      EXPECT_EQ(r.code, DclResult::truncated_stream) << "cut at " << cut;
      ASSERT_LE(r.output.size(), text.size());
      EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), text.begin()));
    }
  }
}

// Random streams and implode streams with a few bytes spoiled: explode ends
// with a stream verdict (never a header or write error), reads its input the
// same whatever the piece size, and into a sink half the size of the full
// output it writes exactly a prefix of that output and nothing past the area.
TEST(Explode, RandomStreamsStayInBounds) {
  std::vector<char> work(kExplodeWorkBytes);
  int cut_short = 0;
  for (unsigned seed = 0; seed < 600; ++seed) {
    Bytes stream;
    if (seed % 2 == 0) {
      stream = random_bytes(2 + seed * 53 % 5000, 1000 + seed);
      stream[0] = static_cast<std::uint8_t>(seed % 4 / 2);
      stream[1] = static_cast<std::uint8_t>(4 + seed % 3);
    } else {
      stream = run_implode(message_text(500 + seed * 37 % 6000, seed), kDclAscii, 1024u << seed % 3);
      std::mt19937 rng(seed);
      for (unsigned flips = 1 + seed % 4; flips > 0; --flips)
        stream[2 + rng() % (stream.size() - 2)] ^= static_cast<std::uint8_t>(1u << rng() % 8);
    }
    SCOPED_TRACE(seed);
    const Result full = run_explode(stream);
    EXPECT_TRUE(full.code == DclResult::ok || full.code == DclResult::truncated_stream ||
                full.code == DclResult::corrupt_stream)
        << dcl_result_text(full.code);
    const Result bytewise = run_explode(stream, 1);
    EXPECT_EQ(bytewise.code, full.code);
    EXPECT_EQ(bytewise.output, full.output);

    const auto capacity = static_cast<unsigned short>(full.output.size() / 2);
    constexpr std::size_t kGuardBytes = 64;
    std::vector<char> area(capacity + kGuardBytes, '\x5a');
    memory_source(reinterpret_cast<const char*>(stream.data()),
                  static_cast<unsigned short>(stream.size()));
    memory_sink(area.data(), capacity);
    const DclResult bounded = explode(READFILE, WRITEFILE, work.data(), nullptr);
    EXPECT_LE(olength, capacity);
    EXPECT_TRUE(std::equal(area.begin(), area.begin() + olength, full.output.begin()));
    EXPECT_TRUE(std::all_of(area.begin() + capacity, area.end(), [](char c) { return c == '\x5a'; }));
    if (capacity < full.output.size()) {
      EXPECT_EQ(bounded, DclResult::write_refused);
      ++cut_short;
    }
  }
  EXPECT_GT(cut_short, 250);  // most streams decoded far enough to meet the bound
}

// The converters' way: memory blocks through READFILE / WRITEFILE.
TEST(ImplodeExplode, MemoryBlocksWithCapacity) {
  const Bytes text = message_text(30000, 7);
  std::vector<char> work(kImplodeWorkBytes);
  std::vector<char> packed(35256);
  unsigned type = kDclAscii;
  unsigned dict = 1024;
  memory_source(reinterpret_cast<const char*>(text.data()), static_cast<unsigned short>(text.size()));
  memory_sink(packed.data(), static_cast<unsigned short>(packed.size()));
  ASSERT_EQ(implode(READFILE, WRITEFILE, work.data(), nullptr, &type, &dict), DclResult::ok);
  const unsigned short packed_length = olength;

  std::vector<char> plain(40000 + 64, '\x5a');
  memory_source(packed.data(), packed_length);
  memory_sink(plain.data(), 40000);
  ASSERT_EQ(explode(READFILE, WRITEFILE, work.data(), nullptr), DclResult::ok);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + olength), text);

  // An output area too small: refused, nothing written past it.
  memory_source(packed.data(), packed_length);
  memory_sink(plain.data(), 20000);
  EXPECT_EQ(explode(READFILE, WRITEFILE, work.data(), nullptr), DclResult::write_refused);
  EXPECT_TRUE(ooverflow);
  EXPECT_LE(olength, 20000);
  EXPECT_TRUE(std::all_of(plain.begin() + 40000, plain.end(), [](char c) { return c == '\x5a'; }));

  memory_source(reinterpret_cast<const char*>(text.data()), static_cast<unsigned short>(text.size()));
  memory_sink(packed.data(), 100);
  EXPECT_EQ(implode(READFILE, WRITEFILE, work.data(), nullptr, &type, &dict),
            DclResult::write_refused);
}

}  // namespace
