#include "lzss/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "reference_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::span<const char> chars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
Bytes bytes_of(std::span<const char> chars) { return Bytes(chars.begin(), chars.end()); }

Bytes encode(const Bytes& input) {
  lzss::EncodeWork work;
  const Bytes stream = bytes_of(lzss::Encode(chars(input), work));
  EXPECT_LE(stream.size(), lzss::MaxEncodedBytes(input.size()));
  return stream;
}

struct DecodeRun {
  lzss::Status status = lzss::Status::kOk;
  Bytes output;
};

DecodeRun decode(const Bytes& stream, std::size_t capacity = 65535) {
  lzss::DecodeWork work;
  const lzss::Decoded decoded = lzss::Decode(chars(stream), capacity, work);
  EXPECT_LE(decoded.bytes.size(), capacity);
  return {decoded.status, bytes_of(decoded.bytes)};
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
  const Bytes large = mixed(400000, 99);  // hundreds of window turns
  EXPECT_EQ(encode(large), reference_lzss_encode(large));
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
    const DecodeRun back = decode(encode(input));
    EXPECT_EQ(back.status, lzss::Status::kOk);
    EXPECT_EQ(back.output, input) << "input of " << input.size();
  }
}

// One work area for texts of every size one after another, and one per
// thread for several codings at once, give the bytes of a fresh work area.
TEST(LzssWork, ReusedAndConcurrentWorkAreasCodeAlike) {
  std::vector<Bytes> texts;
  for (unsigned seed = 0; seed < 24; ++seed) texts.push_back(mixed(1 + seed * 7919 % 60000, seed));
  std::vector<Bytes> streams;
  for (const Bytes& text : texts) streams.push_back(encode(text));

  lzss::EncodeWork shared;
  lzss::DecodeWork shared_back;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(bytes_of(lzss::Encode(chars(texts[i]), shared)), streams[i]) << i;
    EXPECT_EQ(bytes_of(lzss::Decode(chars(streams[i]), 65535, shared_back).bytes), texts[i]) << i;
  }

  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      lzss::EncodeWork work;
      lzss::DecodeWork back;
      for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = t; i < texts.size(); i += 2) {
          if (bytes_of(lzss::Encode(chars(texts[i]), work)) != streams[i]) ++mismatches[t];
          if (bytes_of(lzss::Decode(chars(streams[i]), 65535, back).bytes) != texts[i])
            ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(LzssDecode, TruncatedStreamDecodesWhatItHolds) {
  const Bytes input = wordy_text(6000, 14);
  const Bytes stream = encode(input);
  for (std::size_t cut = 0; cut < stream.size(); cut += 1 + cut / 50) {
    const DecodeRun back = decode(Bytes(stream.begin(), stream.begin() + cut));
    EXPECT_EQ(back.status, lzss::Status::kTruncated) << "cut at " << cut;
    ASSERT_LE(back.output.size(), input.size());
    EXPECT_TRUE(std::equal(back.output.begin(), back.output.end(), input.begin()))
        << "cut at " << cut;
  }
}

TEST(LzssDecode, StopsAtItsCapacity) {
  const Bytes input = wordy_text(20000, 15);
  const Bytes stream = encode(input);
  for (const std::size_t capacity : {0, 1, 100, 4095, 4096, 4097, 19999}) {
    const DecodeRun back = decode(stream, capacity);
    EXPECT_EQ(back.status, lzss::Status::kOutputFull) << capacity;
    EXPECT_EQ(back.output, Bytes(input.begin(), input.begin() + capacity)) << capacity;
  }
  EXPECT_EQ(decode(stream, 20000).status, lzss::Status::kOk);
  EXPECT_EQ(decode(encode({}), 0).status, lzss::Status::kOk);
}

// The end token ends the text: what follows it is not looked at.
TEST(LzssDecode, IgnoresBytesAfterTheEndToken) {
  const Bytes input = wordy_text(3000, 17);
  Bytes stream = encode(input);
  stream.insert(stream.end(), {0xff, 0x13, 0x00, 0x80});
  const DecodeRun back = decode(stream);
  EXPECT_EQ(back.status, lzss::Status::kOk);
  EXPECT_EQ(back.output, input);
}

TEST(LzssDecode, GarbageNeverOverruns) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    const Bytes garbage = random_bytes(1 + seed * 37 % 3000, 100 + seed);
    decode(garbage, seed * 97 % 9000);
  }
}

}  // namespace
