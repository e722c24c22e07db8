// Search benchmarks: the fast engine against the exhaustive reference on
// the 22-item workloads, and the fast engine alone on the sizes only it can
// reach. Stores are drawn as the program's generator draws them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "search/search.hpp"

namespace {

using packing::Sum;
using packing::Weight;

// Weights (r mod max) + 1 from a generator seeded with seed, as the program
// writes a new store.
std::vector<Weight> generated_store(std::size_t items, std::int64_t max, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<Weight> weights(items);
  for (Weight& w : weights) {
    const std::int64_t r = generator() >> 1U;
    w = static_cast<Weight>(r % max + 1);
  }
  return weights;
}

// Weights drawn evenly from low..high, zeros and negatives included.
std::vector<Weight> uniform_store(std::size_t items, Weight low, Weight high, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<Weight> weight(low, high);
  std::vector<Weight> weights(items);
  for (Weight& w : weights) w = weight(generator);
  return weights;
}

const std::vector<Weight>& store_22_up_to_50() {
  static const std::vector<Weight> w = generated_store(22, 50, 1);
  return w;
}
const std::vector<Weight>& store_22_with_negatives() {
  static const std::vector<Weight> w = uniform_store(22, -5, 100, 2);
  return w;
}
// A handful of items: the fast engine must not pay for set-up the sweep
// does without.
const std::vector<Weight>& store_6_up_to_20() {
  static const std::vector<Weight> w = generated_store(6, 20, 7);
  return w;
}
const std::vector<Weight>& store_10000_up_to_1000() {
  static const std::vector<Weight> w = generated_store(10000, 1000, 3);
  return w;
}
const std::vector<Weight>& store_100000_up_to_10000() {
  static const std::vector<Weight> w = generated_store(100000, 10000, 4);
  return w;
}
const std::vector<Weight>& store_20_up_to_1e9() {
  static const std::vector<Weight> w = generated_store(20, 1000000000, 5);
  return w;
}
const std::vector<Weight>& store_40_up_to_1e9() {
  static const std::vector<Weight> w = generated_store(40, 1000000000, 6);
  return w;
}
// 400 items, most of one light weight and many of one heavy one: the
// pruned search alone meets the same groups of equal weights in every
// order, and hands its passes to the tables over sums.
const std::vector<Weight>& store_400_light_and_heavy() {
  static const std::vector<Weight> w = [] {
    std::mt19937 generator(8);
    std::vector<Weight> weights(400);
    for (Weight& x : weights) {
      const auto r = generator() % 100;
      x = r < 60 ? 7 : r < 90 ? 1071 : static_cast<Weight>(7 * (2 + generator() % 152));
    }
    return weights;
  }();
  return w;
}
// 180 items whose sums are few, 142 of weight 1 and 31 of 180, with an item
// of -1 first: tables of every count and sum over both signs.
const std::vector<Weight>& store_180_few_sums_both_signs() {
  static const std::vector<Weight> w = [] {
    std::vector<Weight> weights(142, 1);
    weights.insert(weights.end(), 31, 180);
    for (const Weight x : {4, 4, 6, 9, 39, 39, 46}) weights.push_back(x);
    std::shuffle(weights.begin(), weights.end(), std::mt19937(9));
    weights.insert(weights.begin(), -1);
    return weights;
  }();
  return w;
}

// Packs the store (drawn on first use, so a filtered run builds only what it
// needs) with search at capacity q.
void BM_Search(benchmark::State& state, packing::SearchFunction search,
               const std::vector<Weight>& (*store)(), Sum q) {
  const std::vector<Weight>& weights = store();
  std::size_t rucksacks = 0;
  for (auto _ : state) {
    rucksacks = 0;
    search(weights, q, [&rucksacks](const packing::Rucksack& r) {
      benchmark::DoNotOptimize(r.sum);
      ++rucksacks;
    });
  }
  state.counters["rucksacks"] = static_cast<double>(rucksacks);
}

#define RUCKSACK_BENCH(name, search, store, q)                  \
  BENCHMARK_CAPTURE(BM_Search, name, packing::search, store, q) \
      ->Unit(benchmark::kMillisecond)                           \
      ->Repetitions(5)                                          \
      ->ReportAggregatesOnly(true)

RUCKSACK_BENCH(Exhaustive_22_items_up_to_50, search_exhaustive, store_22_up_to_50, 50);
RUCKSACK_BENCH(Fast_22_items_up_to_50, search_fast, store_22_up_to_50, 50);
RUCKSACK_BENCH(Exhaustive_22_items_minus5_to_100, search_exhaustive, store_22_with_negatives, 100);
RUCKSACK_BENCH(Fast_22_items_minus5_to_100, search_fast, store_22_with_negatives, 100);
RUCKSACK_BENCH(Exhaustive_6_items_up_to_20, search_exhaustive, store_6_up_to_20, 20)
    ->Unit(benchmark::kMicrosecond);
RUCKSACK_BENCH(Fast_6_items_up_to_20, search_fast, store_6_up_to_20, 20)
    ->Unit(benchmark::kMicrosecond);
RUCKSACK_BENCH(Fast_10000_items_up_to_1000, search_fast, store_10000_up_to_1000, 1000);
RUCKSACK_BENCH(Fast_100000_items_up_to_10000, search_fast, store_100000_up_to_10000, 10000);
RUCKSACK_BENCH(Fast_20_items_up_to_1e9, search_fast, store_20_up_to_1e9, 1000000000);
RUCKSACK_BENCH(Fast_40_items_up_to_1e9, search_fast, store_40_up_to_1e9, 1000000000);
RUCKSACK_BENCH(Fast_400_items_light_and_heavy, search_fast, store_400_light_and_heavy, 4120);
RUCKSACK_BENCH(Fast_180_items_few_sums_both_signs, search_fast, store_180_few_sums_both_signs, 888);

}  // namespace

BENCHMARK_MAIN();
