// Fuzz target: a fuzzer-chosen small store and capacity, packed by the
// exhaustive reference and by every path of the fast engine; any difference
// in the rucksacks found is a crash. Larger stores of light items, of items
// of both signs or of widely spread ones are packed by the suffix tables as
// the reference, and by the fallback scaled up.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "search/parts.hpp"
#include "search/search.hpp"

namespace {

// Byte 0: item count (1..10; up to 60 light items or items of both signs,
// or 250 widely spread);
// byte 1: weight style; byte 2: q above the heaviest weight (or below, for
// the search's own edge), by fours for the widely spread items; then one
// byte a weight.
struct Store {
  std::vector<packing::Weight> weights;
  packing::Sum q = 0;
  packing::Weight factor = 0;  // what the styles of many items are scaled by
};

// Light items up to 16 scaled by 10^8, and items up to 256 of the same
// counts, as many as 250, scaled by 1.6 * 10^6: hundreds of items spread
// over sums so wide that few pairs or groups of three reach any, as in
// stores of weights up to 10^9, where the last two items come from the
// scan. Items of both signs, from -10 to 39, scaled by 1.6 * 10^7. Their
// targets, up to five times the heaviest, stay below 2^31.
constexpr packing::Weight kLightFactor = 100000007;
constexpr packing::Weight kWideFactor = 1600003;
constexpr packing::Weight kSignedFactor = 16000057;

Store decode(const std::uint8_t* data, std::size_t size) {
  Store store;
  if (size < 3) return store;
  const unsigned style = data[1] % 5;
  const std::size_t count = 1 + data[0] % (style == 4 ? 250 : style == 3 || style == 1 ? 60 : 10);
  for (std::size_t i = 0; i < count && 3 + i < size; ++i) {
    const int byte = data[3 + i];
    const int weight = style == 0   ? byte % 40 + 1     // positive
                       : style == 1 ? byte % 50 - 10    // zeros and negatives
                       : style == 2 ? byte % 4 * 7 + 3  // heavy duplicates
                       : style == 3 ? byte % 16 + 1     // many light items
                                    : byte + 1;         // many items, widely spread
    store.weights.push_back(weight);
  }
  store.factor = style == 4 ? kWideFactor : style == 1 ? kSignedFactor : kLightFactor;
  packing::Weight heaviest = 0;
  packing::Sum total = 0;
  for (const packing::Weight w : store.weights) {
    heaviest = std::max(heaviest, w);
    total += w;
  }
  // Widely spread items up to five times the heaviest: filters of the
  // heaviest pairs and groups of three only pay at such targets.
  store.q = heaviest + static_cast<packing::Sum>(style == 4 ? 4 * data[2] : data[2] % 96) - 8;
  if (store.q > total + 40) store.q = total + 40;
  return store;
}

std::vector<packing::Rucksack> by_path(const Store& store, packing::FastPath path) {
  std::vector<packing::Rucksack> found;
  packing::search_fast_via(
      store.weights, store.q, [&found](const packing::Rucksack& r) { found.push_back(r); }, path);
  return found;
}

std::vector<packing::Rucksack> by_table_mode(const Store& store, packing::fast::TableMode mode) {
  std::vector<packing::Rucksack> found;
  packing::fast::search_with_table_mode(
      store.weights, store.q, [&found](const packing::Rucksack& r) { found.push_back(r); },
      packing::FastPath::table, mode);
  return found;
}

// Every path and table mode against the exhaustive engine.
void check_small(const Store& store) {
  const auto reference =
      packing::collect_rucksacks(packing::search_exhaustive, store.weights, store.q);
  if (packing::collect_rucksacks(packing::search_fast, store.weights, store.q) != reference)
    std::abort();
  for (const packing::FastPath path :
       {packing::FastPath::table, packing::FastPath::meet_in_the_middle,
        packing::FastPath::fallback, packing::FastPath::fallback_guessing,
        packing::FastPath::fallback_near_top, packing::FastPath::fallback_without_group_tables,
        packing::FastPath::fallback_eager, packing::FastPath::fallback_then_tables})
    if (by_path(store, path) != reference) std::abort();
  for (const packing::fast::TableMode mode :
       {packing::fast::TableMode::suffix_tables, packing::fast::TableMode::search,
        packing::fast::TableMode::counts, packing::fast::TableMode::search_then_tables,
        packing::fast::TableMode::counts_short_search})
    if (by_table_mode(store, mode) != reference) std::abort();
  // Times three, at a capacity three need not divide: the program's own
  // choice packs it as the store itself, from the first target it reaches.
  Store tripled = store;
  for (packing::Weight& w : tripled.weights) w *= 3;
  tripled.q = 3 * store.q + (store.q % 3 + 3) % 3;
  if (packing::collect_rucksacks(packing::search_fast, tripled.weights, tripled.q) !=
      packing::collect_rucksacks(packing::search_exhaustive, tripled.weights, tripled.q))
    std::abort();
}

constexpr std::size_t kMostBoundedItems = 32;
// The forced paths tried on the store itself and their eager variant
// take up to 60 items: over hundreds of items of a few weights each (the
// fuzzer's runs of equal bytes) they try groups of equal items in every
// order, where the program's own choice takes the tables over sums (180
// items of three weights: 8.8 s and 7.1 s here, the program 0.03 s).
// Beyond that only the scaled store goes the fallback's ways that such
// stores are for: the scan for the last two items and the filters of
// pair sums.
constexpr std::size_t kMostForcedItems = 60;

// Many light items or items of both signs: the suffix tables as the
// reference for the fallback, on the store itself and scaled far beyond
// any table.
void check_large(const Store& store) {
  const auto reference = by_table_mode(store, packing::fast::TableMode::suffix_tables);
  if (by_path(store, packing::FastPath::automatic) != reference) std::abort();
  const bool forced = store.weights.size() <= kMostForcedItems;
  if (forced && by_path(store, packing::FastPath::fallback) != reference) std::abort();
  if (forced && by_path(store, packing::FastPath::fallback_near_top) != reference) std::abort();
  // Meet in the middle up to the target from 25 items on; over more, the
  // halves of light items hold millions of groups, too slow here for the
  // fuzzer (the tests take stores of up to 64 items).
  const bool bounded = store.weights.size() <= kMostBoundedItems;
  if (bounded && by_path(store, packing::FastPath::bounded_meet_in_the_middle) != reference)
    std::abort();
  Store big = store;
  for (packing::Weight& w : big.weights) w *= store.factor;
  big.q *= store.factor;
  auto expected = reference;
  for (packing::Rucksack& r : expected) r.sum *= store.factor;
  if (by_path(big, packing::FastPath::fallback) != expected) std::abort();
  if (by_path(big, packing::FastPath::automatic) != expected) std::abort();
  if (by_path(big, packing::FastPath::fallback_without_group_tables) != expected) std::abort();
  if (forced && by_path(big, packing::FastPath::fallback_eager) != expected) std::abort();
  if (bounded && by_path(big, packing::FastPath::bounded_meet_in_the_middle) != expected)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Store store = decode(data, size);
  if (store.weights.empty()) return 0;
  if (store.weights.size() <= 10)
    check_small(store);
  else
    check_large(store);
  return 0;
}
