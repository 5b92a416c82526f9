// In-process throughput of the four codec operations on message-like text
// and on incompressible bytes (bytes_per_second counts the plain side; the
// "ratio" counter is coded size / plain size). run.sh sets the same
// operations side by side with gzip.
#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include "corpus.h"
#include "dcl/dcl.h"
#include "lzss/lzss.h"

namespace {

// 8 MiB, or 8,388,608 bytes, for each of the two inputs.
constexpr std::size_t kCorpusBytes = 8u << 20;

// Built on the first call and kept until the process ends, so the benchmarks can hold it by
// reference. That first call comes before a timed loop is entered, so generating the text is not
// measured.
const std::string& text() {
  static const std::string data = corpus::message_text(kCorpusBytes);
  return data;
}
const std::string& noise() {
  static const std::string data = corpus::noise(kCorpusBytes);
  return data;
}

// The byte total covers all iterations, while the ratio describes a single coding: 2 MiB of output
// from 8 MiB of text gives 0.25, and a value above 1 means the coding grew the data.
void report(benchmark::State& state, const std::string& plain, std::size_t coded_bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
  state.counters["ratio"] = static_cast<double>(coded_bytes) / static_cast<double>(plain.size());
}

void lzss_encode_bench(benchmark::State& state, const std::string& plain) {
  // Declared outside the loop, so its setup is not timed and the iterations share one work area.
  lzss::EncodeWork work;
  std::size_t coded_bytes = 0;
  for (auto _ : state) coded_bytes = lzss::Encode(plain, work).size();
  report(state, plain, coded_bytes);
}

void lzss_decode_bench(benchmark::State& state, const std::string& plain) {
  lzss::EncodeWork encode_work;
  // The input is coded once, before timing starts. A span owns no bytes, so encode_work stays in
  // scope alongside it for the whole loop.
  const std::span<const char> stream = lzss::Encode(plain, encode_work);
  lzss::DecodeWork work;
  // The decoded result is not used otherwise; DoNotOptimize keeps the compiler from dropping the
  // work being timed.
  for (auto _ : state) benchmark::DoNotOptimize(lzss::Decode(stream, plain.size(), work));
  report(state, plain, stream.size());
}

void implode_bench(benchmark::State& state, const std::string& plain) {
  dcl::ImplodeWork work;
  std::size_t coded_bytes = 0;
  for (auto _ : state) {
    coded_bytes =
        dcl::Implode(plain, dcl::LiteralMode::kAscii, dcl::Dictionary::k1024, work).size();
  }
  report(state, plain, coded_bytes);
}

void explode_bench(benchmark::State& state, const std::string& plain) {
  dcl::ImplodeWork implode_work;
  // Uses the same literal mode and dictionary as implode_bench, so both report the same ratio for
  // the same input.
  const std::span<const char> stream =
      dcl::Implode(plain, dcl::LiteralMode::kAscii, dcl::Dictionary::k1024, implode_work);
  dcl::ExplodeWork work;
  for (auto _ : state) benchmark::DoNotOptimize(dcl::Explode(stream, plain.size(), work));
  report(state, plain, stream.size());
}

// The second argument only labels the run, as in lzss_encode_bench/text; the third is the data
// passed as plain.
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
