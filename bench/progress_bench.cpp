// The cost of the status line on fast stores: the packing run's sink
// without any status line (as before it existed), with the line off (standard
// error no terminal) and on (its thread started and stopped, never drawing
// within a second).
#include <benchmark/benchmark.h>

#include <optional>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

#include "progress.hpp"
#include "report.hpp"

namespace {

using packing::Weight;

std::vector<Weight> generated_store(std::size_t items, std::int64_t max, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<Weight> weights(items);
  for (Weight& w : weights)
    w = static_cast<Weight>(static_cast<std::int64_t>(generator() >> 1U) % max + 1);
  return weights;
}

// A console that takes every byte and keeps none.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

enum class Line { none, off, on };

// Packs weights with capacity q, every rucksack shown as the packing run
// shows it.
void BM_PackingSink(benchmark::State& state, Line line, std::size_t items, std::int64_t max,
                    packing::Sum q) {
  const std::vector<Weight> weights = generated_store(items, max, 3);
  NullBuffer buffer;
  std::ostream console(&buffer);
  for (auto _ : state) {
    if (line == Line::none) {
      packing::search_fast(weights, q, [&](const packing::Rucksack& found) {
        console << packing::console_block(found);
      });
      continue;
    }
    packing::SearchProgress status(console, {line == Line::on}, weights.size(), q);
    packing::search_fast(weights, q, [&](const packing::Rucksack& found) {
      status.count_rucksack(found.items.size());
      const auto held = status.hold_line();
      console << packing::console_block(found);
    });
  }
}

#define PROGRESS_BENCH(name, line, items, max, q)                    \
  BENCHMARK_CAPTURE(BM_PackingSink, name, Line::line, items, max, q) \
      ->Repetitions(9)                                               \
      ->ReportAggregatesOnly(true)

PROGRESS_BENCH(Items_6_up_to_20_no_line, none, 6, 20, 20)->Unit(benchmark::kMicrosecond);
PROGRESS_BENCH(Items_6_up_to_20_line_off, off, 6, 20, 20)->Unit(benchmark::kMicrosecond);
PROGRESS_BENCH(Items_6_up_to_20_line_on, on, 6, 20, 20)->Unit(benchmark::kMicrosecond);
PROGRESS_BENCH(Items_10000_up_to_1000_no_line, none, 10000, 1000, 1000)
    ->Unit(benchmark::kMillisecond);
PROGRESS_BENCH(Items_10000_up_to_1000_line_off, off, 10000, 1000, 1000)
    ->Unit(benchmark::kMillisecond);
PROGRESS_BENCH(Items_10000_up_to_1000_line_on, on, 10000, 1000, 1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
