// Passes settled without a search: when no two of the unpacked items fit
// into a target and no weight is negative, every pass from there on packs
// single items, heaviest first; and when every item weighs the same, a
// pass packs the items in runs, in item order.
#include <algorithm>
#include <climits>

#include "search/parts.hpp"

namespace packing::fast {

bool only_single_items(const Pool& pool, Sum t) {
  if (pool.has_negative()) return false;
  Weight lightest = INT32_MAX;
  Weight second = INT32_MAX;
  for (const std::size_t i : pool.available()) {
    const Weight w = pool.weights()[i];
    if (w < lightest) {
      second = lightest;
      lightest = w;
    } else if (w < second) {
      second = w;
    }
  }
  return Sum{lightest} + Sum{second} > t;
}

void pack_single_items(Pool& pool, Sum t) {
  std::vector<std::size_t> items = pool.available();
  const std::vector<Weight>& weights = pool.weights();
  std::sort(items.begin(), items.end(), [&](std::size_t a, std::size_t b) {
    return weights[a] != weights[b] ? weights[a] > weights[b] : a < b;
  });
  std::size_t next = 0;
  while (t > 0) {
    while (next < items.size() && weights[items[next]] > t) ++next;
    // The pass at t: every item of weight t on its own, in item order.
    while (next < items.size() && weights[items[next]] == t) pool.pack({items[next++]}, t);
    const Sum bound = std::min(t - 1, pool.remaining());
    while (next < items.size() && weights[items[next]] > bound) ++next;
    if (bound <= 0 || next == items.size()) return;
    t = weights[items[next]];
  }
}

// The one weight all available items share, if they do.
std::optional<Weight> common_weight(const Pool& pool) {
  const std::vector<std::size_t>& items = pool.available();
  if (items.empty()) return std::nullopt;
  const Weight w = pool.weights()[items.front()];
  for (const std::size_t i : items)
    if (pool.weights()[i] != w) return std::nullopt;
  return w;
}

// When every item weighs w > 0, only groups of t / w items reach t, and the
// first such group in sweep order is always the first items still unpacked.
void pack_equal_weights(Pool& pool, Sum t, Weight w) {
  if (t % w != 0) return;
  const auto size = static_cast<std::size_t>(t / w);
  const std::vector<std::size_t> items = pool.available();
  for (std::size_t first = 0; first + size <= items.size(); first += size)
    pool.pack({items.begin() + static_cast<std::ptrdiff_t>(first),
               items.begin() + static_cast<std::ptrdiff_t>(first + size)},
              t);
}

}  // namespace packing::fast
