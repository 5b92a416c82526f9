#include "lzss/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Runs one codec over the memory source and sink with an output area of
// `capacity` bytes, followed by guard bytes that must stay untouched.
struct MemoryRun {
  Bytes output;
  std::uint32_t returned = 0;
  LzssStatus status = LzssStatus::ok;
};

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 64;

MemoryRun run_memory(std::uint32_t (*codec)(char*), unsigned work_bytes, const Bytes& input,
                     unsigned short capacity) {
  std::vector<char> work(work_bytes);
  std::vector<char> area(capacity + kGuardBytes, static_cast<char>(kGuard));
  memory_source(reinterpret_cast<const char*>(input.data()),
                static_cast<unsigned short>(input.size()));
  memory_sink(area.data(), capacity);
  MemoryRun run;
  run.returned = codec(work.data());
  run.status = lzss_status();
  run.output.assign(area.begin(), area.begin() + olength);
  for (std::size_t i = capacity; i < area.size(); ++i)
    EXPECT_EQ(static_cast<std::uint8_t>(area[i]), kGuard) << "written past the output area";
  EXPECT_EQ(ooverflow, run.status == LzssStatus::output_full);
  return run;
}

Bytes encode(const Bytes& input) {
  const MemoryRun run = run_memory(lzss_encode, kLzssEncodeWorkBytes, input, 65535);
  EXPECT_EQ(run.status, LzssStatus::ok);
  EXPECT_EQ(run.returned, run.output.size());
  return run.output;
}

MemoryRun decode(const Bytes& stream, unsigned short capacity = 65535) {
  return run_memory(lzss_decode, kLzssDecodeWorkBytes, stream, capacity);
}

// Stream form over vectors, delivering the input in pieces of `piece` bytes.
struct VectorIo {
  const Bytes* input;
  std::size_t pos = 0;
  std::size_t piece;
  Bytes output;

  static unsigned short read(char* dest, unsigned short n, void* param) {
    auto& self = *static_cast<VectorIo*>(param);
    const std::size_t count = std::min({static_cast<std::size_t>(n), self.piece,
                                        self.input->size() - self.pos});
    std::copy_n(self.input->begin() + static_cast<std::ptrdiff_t>(self.pos), count, dest);
    self.pos += count;
    return static_cast<unsigned short>(count);
  }
  static unsigned short write(const char* src, unsigned short n, void* param) {
    auto& self = *static_cast<VectorIo*>(param);
    self.output.insert(self.output.end(), src, src + n);
    return n;
  }
};

Bytes run_stream(std::uint32_t (*codec)(char*, const LzssIo&), unsigned work_bytes,
                 const Bytes& input, std::size_t piece = 65535) {
  std::vector<char> work(work_bytes);
  VectorIo io{&input, 0, piece, {}};
  const std::uint32_t returned = codec(work.data(), LzssIo{VectorIo::read, VectorIo::write, &io});
  EXPECT_EQ(returned, static_cast<std::uint32_t>(io.output.size()));
  return io.output;
}

Bytes random_bytes(std::size_t size, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

// Text made of a few words, with lines and repeats, like message bodies.
Bytes wordy_text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"the",   "message", "base",  "sysop", "node",  "file",
                                       "areas", "reply",   "quoted", "> ",   "BBS",   "call",
                                       "modem", "upload",  "and",    "to",   "of",    "\r\n"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    text += kWords[rng() % std::size(kWords)];
    text += ' ';
  }
  text.resize(size);
  return bytes_of(text);
}

// Runs of one byte, 1..max_run long, of bytes drawn from `alphabet` values.
Bytes runs(std::size_t size, unsigned seed, unsigned max_run, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const auto b = static_cast<std::uint8_t>(rng() % alphabet);
    out.insert(out.end(), std::min<std::size_t>(1 + rng() % max_run, size - out.size()), b);
  }
  return out;
}

// A block of `period` random bytes repeated to `size`, every `mutate_every`th
// byte changed, so that matches keep reaching back across the window's wrap.
Bytes periodic(std::size_t size, unsigned seed, std::size_t period, std::size_t mutate_every) {
  std::mt19937 rng(seed);
  Bytes out = random_bytes(period, seed);
  while (out.size() < size) {
    auto b = out[out.size() - period];
    if (rng() % mutate_every == 0) b = static_cast<std::uint8_t>(rng());
    out.push_back(b);
  }
  return out;
}

// Binary data made of a few 17-byte pieces (and pieces one byte shorter or
// longer) strung together with stray bytes: many equal 17-byte strings, so
// the tree keeps replacing nodes by newer equal ones.
Bytes seventeen_byte_repeats(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> pieces;
  for (unsigned i = 0; i < 12; ++i) pieces.push_back(random_bytes(16 + i % 3, seed * 31 + i, 4 + i));
  Bytes out;
  while (out.size() < size) {
    const Bytes& piece = pieces[rng() % pieces.size()];
    out.insert(out.end(), piece.begin(), piece.end());
    if (rng() % 3 == 0) out.push_back(static_cast<std::uint8_t>(rng()));
  }
  out.resize(size);
  return out;
}

// Segments of the kinds above, and copies of earlier stretches from near and
// far (up to beyond the window), one after another.
Bytes mixed(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const std::size_t length = 1 + rng() % 1500;
    const unsigned kind = rng() % 5;
    if (kind == 0) {
      out.insert(out.end(), length, static_cast<std::uint8_t>(rng() % 3));
    } else if (kind == 1) {
      const Bytes noise = random_bytes(length % 200 + 1, rng(), 1 + rng() % 256);
      out.insert(out.end(), noise.begin(), noise.end());
    } else if (kind == 2 && out.size() > 1100) {
      const std::size_t distance = 990 + rng() % 60;  // around the window size
      for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    } else if (kind == 3 && !out.empty()) {
      const std::size_t from = rng() % out.size();
      const std::size_t count = std::min<std::size_t>(17 + rng() % 30, out.size() - from);
      for (std::size_t i = 0; i < count; ++i) out.push_back(out[from + i]);
    } else {
      const Bytes text = wordy_text(length, rng());
      out.insert(out.end(), text.begin(), text.end());
    }
  }
  out.resize(size);
  return out;
}

TEST(LzssEncode, KnownStreams) {
  const struct {
    std::string input;
    Bytes stream;
  } cases[] = {
      {"", {0x00, 0x00}},
      {"abc", {0xb0, 0xd8, 0xac, 0x60, 0x00}},
      {"aaaaaaaaaa", {0xb0, 0x80, 0x17, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(bytes_of(c.input)), c.stream) << '"' << c.input << '"';
    EXPECT_EQ(decode(c.stream).output, bytes_of(c.input)) << '"' << c.input << '"';
  }
}

// The stream is fixed byte for byte by the tree search: compare with the
// step-by-step encoder on inputs that exercise ties, window wrap and the
// replacement of equal strings.
TEST(LzssEncode, MatchesStepByStepEncoder) {
  const Bytes inputs[] = {
      random_bytes(5000, 1),
      random_bytes(20000, 2, 4),
      random_bytes(9000, 3, 2),
      wordy_text(30000, 4),
      wordy_text(1500, 5),
      Bytes(5000, 'x'),
      Bytes(1024 + 17, 0),
      random_bytes(1, 6),
      random_bytes(17, 7),
      random_bytes(18, 8, 3),
  };
  for (const Bytes& input : inputs) {
    EXPECT_EQ(encode(input), reference_lzss_encode(input)) << "input of " << input.size();
  }
}

// Inputs and streams stay within the 16-bit memory source and sink.
TEST(LzssEncode, MatchesStepByStepEncoderOnVariedInputs) {
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"long runs", runs(60000, 20, 3000)},
      {"short runs of few values", runs(40000, 21, 40, 3)},
      {"all equal", Bytes(60000, 'A')},
      {"all zero, window and a byte", Bytes(1024 + 1, 0)},
      {"random", random_bytes(50000, 22)},
      {"text", wordy_text(60000, 23)},
      {"period 1024", periodic(40000, 24, 1024, 50)},
      {"period 1023", periodic(40000, 25, 1023, 500)},
      {"period 1025", periodic(40000, 26, 1025, 20)},
      {"period 1041", periodic(30000, 27, 1041, 1000)},
      {"period 1007", periodic(30000, 28, 1007, 1000000)},
      {"17-byte repeats", seventeen_byte_repeats(60000, 29)},
      {"17-byte repeats, small", seventeen_byte_repeats(3000, 30)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.input), reference_lzss_encode(c.input)) << c.name;
  }
  for (unsigned seed = 0; seed < 40; ++seed) {
    const Bytes input = mixed(1 + seed * 997 % 20000, 40 + seed);
    EXPECT_EQ(encode(input), reference_lzss_encode(input)) << "mixed input, seed " << seed;
  }
  const Bytes large = mixed(400000, 99);  // hundreds of window turns, through the stream form
  EXPECT_EQ(run_stream(lzss_encode_stream, kLzssEncodeWorkBytes, large, 3000),
            reference_lzss_encode(large));
}

TEST(LzssRoundTrip, VariousInputs) {
  Bytes wrap;  // repeats a 1000-byte block so that matches reach across the wrap
  const Bytes block = random_bytes(1000, 9);
  for (int i = 0; i < 6; ++i) wrap.insert(wrap.end(), block.begin(), block.end());
  const Bytes inputs[] = {
      {},
      random_bytes(50000, 10),
      random_bytes(30000, 11, 3),
      wordy_text(50000, 12),
      Bytes(40000, 0),
      Bytes(4097, 0xff),
      wrap,
  };
  for (const Bytes& input : inputs) {
    const Bytes stream = encode(input);
    const MemoryRun back = decode(stream);
    EXPECT_EQ(back.status, LzssStatus::ok);
    EXPECT_EQ(back.output, input) << "input of " << input.size();
    EXPECT_EQ(back.returned, input.size());
  }
}

TEST(LzssStream, LargeInputsInPiecesMatchTheMemoryForm) {
  const Bytes text = wordy_text(300000, 13);
  const Bytes stream = run_stream(lzss_encode_stream, kLzssEncodeWorkBytes, text, 1000);
  EXPECT_EQ(run_stream(lzss_decode_stream, kLzssDecodeWorkBytes, stream, 7), text);
  const Bytes small(text.begin(), text.begin() + 60000);
  EXPECT_EQ(run_stream(lzss_encode_stream, kLzssEncodeWorkBytes, small, 1), encode(small));
}

TEST(LzssDecode, TruncatedStreamDecodesWhatItHolds) {
  const Bytes input = wordy_text(6000, 14);
  const Bytes stream = encode(input);
  for (std::size_t cut = 0; cut < stream.size(); cut += 1 + cut / 50) {
    const MemoryRun back = decode(Bytes(stream.begin(), stream.begin() + cut));
    EXPECT_EQ(back.status, LzssStatus::truncated) << "cut at " << cut;
    ASSERT_LE(back.output.size(), input.size());
    EXPECT_TRUE(std::equal(back.output.begin(), back.output.end(), input.begin()))
        << "cut at " << cut;
  }
}

TEST(LzssDecode, StopsAtTheEndOfItsOutputArea) {
  const Bytes input = wordy_text(20000, 15);
  const Bytes stream = encode(input);
  for (const unsigned short capacity : {0, 100, 4095, 4096, 4097, 19999}) {
    const MemoryRun back = decode(stream, capacity);
    EXPECT_EQ(back.status, LzssStatus::output_full) << capacity;
    EXPECT_LE(back.output.size(), capacity);
    EXPECT_TRUE(std::equal(back.output.begin(), back.output.end(), input.begin()));
  }
  EXPECT_EQ(decode(stream, 20000).status, LzssStatus::ok);
}

TEST(LzssEncode, RefusesOutputThatDoesNotFit) {
  const Bytes input = random_bytes(10000, 16);
  const MemoryRun run = run_memory(lzss_encode, kLzssEncodeWorkBytes, input, 10000);
  EXPECT_EQ(run.status, LzssStatus::output_full);
  EXPECT_EQ(run.returned, run.output.size());
}

TEST(LzssDecode, GarbageNeverOverruns) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    const Bytes garbage = random_bytes(1 + seed * 37 % 3000, 100 + seed);
    decode(garbage, static_cast<unsigned short>(seed * 97 % 9000));
  }
}

TEST(MemoryBlock, SourceAndSinkAsTheCodecsSeeThem) {
  const char text[] = "0123456789";
  char area[8] = {};
  char dest[16] = {};
  memory_source(text, 10);
  memory_sink(area, 6);
  EXPECT_EQ(READBUFFER(dest, 4), 4);
  EXPECT_EQ(ilength, 6);
  unsigned size = 100;
  EXPECT_EQ(READFILE(dest + 4, &size, nullptr), 6u);
  EXPECT_EQ(READBUFFER(dest, 4), 0);
  EXPECT_EQ(std::string(dest, 10), "0123456789");

  EXPECT_EQ(WRITEBUFFER("abcd", 4), 4);
  size = 3;
  WRITEFILE(const_cast<char*>("xyz"), &size, nullptr);
  EXPECT_EQ(size, 0u);  // refused: 4 + 3 > 6
  EXPECT_TRUE(ooverflow);
  EXPECT_EQ(olength, 4);
  size = 2;
  WRITEFILE(const_cast<char*>("ef"), &size, nullptr);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(std::string(area, 6), "abcdef");
  EXPECT_EQ(obuffer, area + 6);
}

}  // namespace
