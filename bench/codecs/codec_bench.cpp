// In-process throughput of the four codec operations on message-like text
// and on incompressible bytes (bytes_per_second counts the plain side; the
// "ratio" counter is coded size / plain size). run.sh sets the same
// operations side by side with gzip.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corpus.h"
#include "dcl/dcl.h"
#include "lzss/lzss.h"

namespace {

constexpr std::size_t kCorpusBytes = 8u << 20;

const std::string& text() {
  static const std::string data = corpus::message_text(kCorpusBytes);
  return data;
}
const std::string& noise() {
  static const std::string data = corpus::noise(kCorpusBytes);
  return data;
}

struct Io {
  explicit Io(const std::string* in) : input(in) {}

  const std::string* input;
  std::size_t pos = 0;
  std::string output;

  void restart() {
    pos = 0;
    output.clear();
  }
  unsigned take(char* dest, std::size_t n) {
    const std::size_t count = std::min(n, input->size() - pos);
    std::copy_n(input->data() + pos, count, dest);
    pos += count;
    return static_cast<unsigned>(count);
  }
  static unsigned short lzss_read(char* dest, unsigned short n, void* param) {
    return static_cast<unsigned short>(static_cast<Io*>(param)->take(dest, n));
  }
  static unsigned short lzss_write(const char* src, unsigned short n, void* param) {
    static_cast<Io*>(param)->output.append(src, n);
    return n;
  }
  static unsigned dcl_read(char* buf, unsigned* size, void* param) {
    return static_cast<Io*>(param)->take(buf, *size);
  }
  static void dcl_write(char* buf, unsigned* size, void* param) {
    static_cast<Io*>(param)->output.append(buf, *size);
  }
};

std::string lzss_encoded(const std::string& plain) {
  std::vector<char> work(kLzssEncodeWorkBytes);
  Io io(&plain);
  lzss_encode_stream(work.data(), LzssIo{Io::lzss_read, Io::lzss_write, &io});
  return io.output;
}

std::string imploded(const std::string& plain) {
  std::vector<char> work(kImplodeWorkBytes);
  Io io(&plain);
  unsigned type = kDclAscii;
  unsigned dict = 1024;
  implode(Io::dcl_read, Io::dcl_write, work.data(), &io, &type, &dict);
  return io.output;
}

void report(benchmark::State& state, const std::string& plain, const std::string& coded) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
  state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(plain.size());
}

void lzss_encode_bench(benchmark::State& state, const std::string& plain) {
  std::vector<char> work(kLzssEncodeWorkBytes);
  Io io(&plain);
  for (auto _ : state) {
    io.restart();
    lzss_encode_stream(work.data(), LzssIo{Io::lzss_read, Io::lzss_write, &io});
  }
  report(state, plain, io.output);
}

void lzss_decode_bench(benchmark::State& state, const std::string& plain) {
  const std::string coded = lzss_encoded(plain);
  std::vector<char> work(kLzssDecodeWorkBytes);
  Io io(&coded);
  for (auto _ : state) {
    io.restart();
    lzss_decode_stream(work.data(), LzssIo{Io::lzss_read, Io::lzss_write, &io});
  }
  report(state, plain, coded);
}

void implode_bench(benchmark::State& state, const std::string& plain) {
  std::vector<char> work(kImplodeWorkBytes);
  Io io(&plain);
  unsigned type = kDclAscii;
  unsigned dict = 1024;
  for (auto _ : state) {
    io.restart();
    implode(Io::dcl_read, Io::dcl_write, work.data(), &io, &type, &dict);
  }
  report(state, plain, io.output);
}

void explode_bench(benchmark::State& state, const std::string& plain) {
  const std::string coded = imploded(plain);
  std::vector<char> work(kExplodeWorkBytes);
  Io io(&coded);
  for (auto _ : state) {
    io.restart();
    explode(Io::dcl_read, Io::dcl_write, work.data(), &io);
  }
  report(state, plain, coded);
}

BENCHMARK_CAPTURE(lzss_encode_bench, text, text())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lzss_decode_bench, text, text())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(implode_bench, text, text())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(explode_bench, text, text())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lzss_encode_bench, noise, noise())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lzss_decode_bench, noise, noise())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(implode_bench, noise, noise())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(explode_bench, noise, noise())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
