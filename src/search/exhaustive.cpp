// The reference search: every group of every size, for every target weight
// from q down, each group added up afresh. Slow by design; its order of
// rucksacks is the order every faster engine must reproduce.
#include <numeric>

#include "search/search.hpp"

namespace packing {
namespace {

// Advances c (increasing item indices below n) to the next group of the same
// size in lexicographic order; false when c was the last one.
bool next_group(std::vector<std::size_t>& c, std::size_t n) {
  const std::size_t k = c.size();
  std::size_t p = k;
  while (p > 0 && c[p - 1] == n - k + (p - 1)) --p;
  if (p == 0) return false;
  ++c[p - 1];
  for (std::size_t j = p; j < k; ++j) c[j] = c[j - 1] + 1;
  return true;
}

// Tests every group of size k against target t, packing each hit at once.
void sweep(std::vector<Weight>& w, std::size_t k, Sum t, std::size_t& number,
           const RucksackSink& sink) {
  std::vector<std::size_t> c(k);
  std::iota(c.begin(), c.end(), std::size_t{0});
  do {
    Sum s = 0;
    bool holds_packed = false;
    for (const std::size_t i : c) {
      s += w[i];
      holds_packed = holds_packed || w[i] == 0;
    }
    if (s != t || holds_packed) continue;
    Rucksack found{++number, {}, t};
    for (const std::size_t i : c) found.items.push_back(i + 1);
    sink(found);
    for (const std::size_t i : c) w[i] = 0;
  } while (next_group(c, w.size()));
}

}  // namespace

void search_exhaustive(std::span<const Weight> weights, Sum q, const RucksackSink& sink) {
  std::vector<Weight> w(weights.begin(), weights.end());
  std::size_t number = 0;
  Sum t = q;
  while (t > 0) {
    note_target(t);
    for (std::size_t k = 1; k <= w.size(); ++k) sweep(w, k, t, number, sink);
    --t;
    const Sum remaining = std::accumulate(w.begin(), w.end(), Sum{0});
    if (remaining < t) t = remaining;
  }
}

std::vector<Rucksack> collect_rucksacks(SearchFunction search, std::span<const Weight> weights,
                                        Sum q) {
  std::vector<Rucksack> found;
  search(weights, q, [&found](const Rucksack& r) { found.push_back(r); });
  return found;
}

}  // namespace packing
