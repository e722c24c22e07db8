// Every pair of the unpacked items by its sum, built once for a search of
// at most a few thousand items: the first pair in sweep order that adds up
// to a sum is then one lookup away, where a scan would try every item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "search/search.hpp"

namespace packing::fast {

class PairSums {
 public:
  // The most pairs a table holds (64 MB): stores of up to 2896 items.
  static constexpr std::size_t kMostPairs = std::size_t{1} << 22;
  [[nodiscard]] static bool fits(std::size_t items) {
    return items * (items - 1) / 2 <= kMostPairs;
  }

  // The pairs of the given items (indices into weights, increasing).
  PairSums(const std::vector<Weight>& weights, const std::vector<std::size_t>& items);

  // The first pair (i, j), i < j, in sweep order of unpacked items (weight
  // not 0) with from <= i and weights adding up to sum.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> first(
      Sum sum, std::size_t from, const std::vector<Weight>& weights) const;

  // The items it was built from; once many of them are packed it is worth
  // building anew.
  [[nodiscard]] std::size_t items() const { return items_; }

 private:
  struct Pair {
    Sum sum;
    std::uint32_t first;
    std::uint32_t second;
    friend bool operator<(const Pair& a, const Pair& b) {
      return std::tie(a.sum, a.first, a.second) < std::tie(b.sum, b.first, b.second);
    }
  };
  [[nodiscard]] std::size_t bit_of(Sum sum) const;

  std::vector<Pair> pairs_;  // by sum, then in sweep order
  // One bit per hashed sum: most sums asked for belong to no pair, and a
  // clear bit says so without a search.
  std::vector<std::uint64_t> present_;
  std::size_t items_ = 0;
};

}  // namespace packing::fast
