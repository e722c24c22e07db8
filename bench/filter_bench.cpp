// Filter benchmarks: filling a filter of sums far larger than the caches, as
// the search's filters of pair and triple sums are filled. Each write lands
// at random in memory, so these show what asking for words ahead of their
// turn is worth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "search/bitsets.hpp"

namespace {

using packing::fast::PresenceFilter;

// Sums as a filler hands them over: batches of a few thousand, spread over
// a range of `span` from 0.
std::vector<std::int64_t> random_sums(std::size_t count, std::int64_t span, std::uint32_t seed) {
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<std::int64_t> sum(0, span - 1);
  std::vector<std::int64_t> sums(count);
  for (std::int64_t& s : sums) s = sum(generator);
  return sums;
}

constexpr std::size_t kBatch = 4096;

// Fills a filter of `values` sums: hashed where the range is wide, a bit a
// sum where it is narrow.
void BM_FilterFill(benchmark::State& state, std::int64_t span_per_value) {
  const auto values = static_cast<std::size_t>(state.range(0));
  const std::int64_t span = static_cast<std::int64_t>(values) * span_per_value;
  const std::vector<std::int64_t> sums = random_sums(values, span, 1);
  PresenceFilter filter(values, 0, span - 1);
  for (auto _ : state) {
    state.PauseTiming();
    filter.clear_words(0, filter.words());
    state.ResumeTiming();
    for (std::size_t at = 0; at < sums.size(); at += kBatch)
      filter.add(std::span(sums).subspan(at, std::min(kBatch, sums.size() - at)));
    benchmark::DoNotOptimize(filter.words());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values));
}
BENCHMARK_CAPTURE(BM_FilterFill, hashed, 1000)
    ->Arg(1 << 26)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterFill, bit_a_sum, 8)
    ->Arg(1 << 26)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
