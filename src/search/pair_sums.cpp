// The pairs of a store sorted by sum, then by their first and second item,
// so that the first pair of a sum from an item on is found by one binary
// search; pairs of packed items are passed over where they are met.
#include "search/pair_sums.hpp"

#include <algorithm>
#include <bit>

namespace packing::fast {

PairSums::PairSums(const std::vector<Weight>& weights, const std::vector<std::size_t>& items)
    : items_(items.size()) {
  pairs_.reserve(items.size() * (items.size() - 1) / 2);
  for (std::size_t a = 0; a < items.size(); ++a)
    for (std::size_t b = a + 1; b < items.size(); ++b)
      pairs_.push_back({Sum{weights[items[a]]} + weights[items[b]],
                        static_cast<std::uint32_t>(items[a]),
                        static_cast<std::uint32_t>(items[b])});
  std::sort(pairs_.begin(), pairs_.end());
  present_.assign(std::bit_ceil(pairs_.size() / 8 + 1), 0);
  for (const Pair& pair : pairs_) {
    const std::size_t bit = bit_of(pair.sum);
    present_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

std::size_t PairSums::bit_of(Sum sum) const {
  auto h = static_cast<std::uint64_t>(sum);
  h ^= h >> 30U;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27U;
  h *= 0x94D049BB133111EBULL;
  h ^= h >> 31U;
  return static_cast<std::size_t>(h) & (present_.size() * 64 - 1);
}

std::optional<std::pair<std::size_t, std::size_t>> PairSums::first(
    Sum sum, std::size_t from, const std::vector<Weight>& weights) const {
  const std::size_t bit = bit_of(sum);
  if (((present_[bit / 64] >> (bit % 64)) & 1U) == 0) return std::nullopt;
  const Pair key{sum, static_cast<std::uint32_t>(from), 0};
  for (auto it = std::lower_bound(pairs_.begin(), pairs_.end(), key);
       it != pairs_.end() && it->sum == sum; ++it)
    if (weights[it->first] != 0 && weights[it->second] != 0)
      return std::pair<std::size_t, std::size_t>{it->first, it->second};
  return std::nullopt;
}

}  // namespace packing::fast
