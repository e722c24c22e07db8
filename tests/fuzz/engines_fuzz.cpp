// Fuzz target: a fuzzer-chosen small store and capacity, packed by the
// exhaustive reference and by every path of the fast engine; any difference
// in the rucksacks found is a crash.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "search/parts.hpp"
#include "search/search.hpp"

namespace {

// Byte 0: item count (1..10); byte 1: weight style; byte 2: q above the
// heaviest weight (or below, for the search's own edge); then one byte a weight.
struct Store {
  std::vector<packing::Weight> weights;
  packing::Sum q = 0;
};

Store decode(const std::uint8_t* data, std::size_t size) {
  Store store;
  if (size < 3) return store;
  const std::size_t count = 1 + data[0] % 10;
  const unsigned style = data[1] % 3;
  for (std::size_t i = 0; i < count && 3 + i < size; ++i) {
    const int byte = data[3 + i];
    const int weight = style == 0   ? byte % 40 + 1      // positive
                       : style == 1 ? byte % 50 - 10     // zeros and negatives
                                    : byte % 4 * 7 + 3;  // heavy duplicates
    store.weights.push_back(weight);
  }
  packing::Weight heaviest = 0;
  packing::Sum total = 0;
  for (const packing::Weight w : store.weights) {
    heaviest = std::max(heaviest, w);
    total += w;
  }
  store.q = heaviest + static_cast<packing::Sum>(data[2] % 96) - 8;
  if (store.q > total + 40) store.q = total + 40;
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Store store = decode(data, size);
  if (store.weights.empty()) return 0;
  const auto reference =
      packing::collect_rucksacks(packing::search_exhaustive, store.weights, store.q);
  if (packing::collect_rucksacks(packing::search_fast, store.weights, store.q) != reference)
    std::abort();
  for (const packing::FastPath path :
       {packing::FastPath::table, packing::FastPath::meet_in_the_middle,
        packing::FastPath::fallback}) {
    std::vector<packing::Rucksack> found;
    packing::search_fast_via(
        store.weights, store.q, [&found](const packing::Rucksack& r) { found.push_back(r); }, path);
    if (found != reference) std::abort();
  }
  for (const packing::fast::TableMode mode :
       {packing::fast::TableMode::suffix_tables, packing::fast::TableMode::search,
        packing::fast::TableMode::counts, packing::fast::TableMode::search_then_tables,
        packing::fast::TableMode::counts_short_search}) {
    std::vector<packing::Rucksack> found;
    packing::fast::search_with_table_mode(
        store.weights, store.q, [&found](const packing::Rucksack& r) { found.push_back(r); },
        packing::FastPath::table, mode);
    if (found != reference) std::abort();
  }
  return 0;
}
