// The counting helpers of the tables over sums: the most items a group
// can hold, and the fewest items of a multiset that add up to a sum.
#include "search/sum_tables.hpp"

#include <climits>

namespace packing::fast {

// The most items a group adding up to target can have, given the number of
// items of each weight (counts[v] of weight v, v <= target): the lightest
// ones, as many as fit.
std::size_t most_items_of(const std::vector<std::size_t>& counts, std::size_t target) {
  std::size_t items = 0;
  std::size_t room = target;
  for (std::size_t v = 1; v <= room; ++v) {
    const std::size_t take = std::min(counts[v], room / v);
    items += take;
    room -= take * v;
  }
  return items;
}

// The fewest items of a multiset (counts[d] items of weight present[d])
// that add up to sum; SIZE_MAX when none do. A bounded knapsack over the
// sums, one sliding-window minimum per weight and residue.
std::size_t fewest_items(const std::vector<std::size_t>& present,
                         const std::vector<std::size_t>& counts, std::size_t sum) {
  constexpr std::size_t kNone = SIZE_MAX / 2;
  std::vector<std::size_t> fewest(sum + 1, kNone);
  std::vector<std::size_t> window;  // indices j, by increasing fewest - j
  std::vector<std::size_t> values;
  fewest[0] = 0;
  for (std::size_t d = 0; d < present.size(); ++d) {
    const std::size_t v = present[d];
    if (counts[d] == 0 || v > sum) continue;
    for (std::size_t residue = 0; residue < v; ++residue) {
      values.clear();
      for (std::size_t x = residue; x <= sum; x += v) values.push_back(fewest[x]);
      window.clear();
      std::size_t head = 0;
      for (std::size_t j = 0; j < values.size(); ++j) {
        // fewest'[j] = min over i in [j - count, j] of values[i] + (j - i).
        const auto key = [&](std::size_t i) { return values[i] + (values.size() - i); };
        while (window.size() > head && key(window.back()) >= key(j)) window.pop_back();
        window.push_back(j);
        if (window[head] + counts[d] < j) ++head;
        const std::size_t i = window[head];
        fewest[residue + j * v] = values[i] >= kNone ? kNone : values[i] + (j - i);
      }
    }
  }
  return fewest[sum] >= kNone ? SIZE_MAX : fewest[sum];
}

}  // namespace packing::fast
