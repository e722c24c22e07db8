// Every group of a few items by its sum: deep in the search for a large
// group nearly all the steps go to branches that only the heaviest items
// left, or the last ones, can complete, each searched anew; over sums that
// hardly repeat the table answers such a branch in one look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "search/search.hpp"

namespace packing::fast {

class FewItemGroups {
 public:
  // The most items a table takes: 2^16 groups in 1 MB, which stays in a
  // near cache. Larger tables settle more branches, but each look then
  // waits for memory (10^4 items up to 10^9 at 2 * max, side by side: 18
  // items took 1.11 times as long as 16, 22 items 1.34 times as long as
  // 18, and 14 items as long as 16).
  static constexpr std::size_t kMostItems = 16;

  // Every group of the items at `positions` (increasing, at most kMostItems
  // of them, unpacked when the table is built) by its sum. Unbuilt
  // (built() false) where the sums repeat so often that a look would meet
  // long runs of groups of the same sum.
  FewItemGroups(std::span<const std::size_t> positions, std::span<const Weight> weights);

  [[nodiscard]] bool built() const { return !slots_.empty(); }
  // The first group in sweep order of c items at position from or later,
  // still unpacked by `weights` (0 once packed), adding up to s: its
  // positions appended to `into`, or false where there is none.
  bool first(std::size_t from, std::size_t c, Sum s, std::span<const Weight> weights,
             std::vector<std::size_t>& into) const;

 private:
  // Asks for the slot a look for s will read first.
  void prefetch(Sum s) const;

  // A group as its items' bits (bit b for the b-th position) and a tag from
  // the hash of its sum, so that a look reads the sum again only for a
  // group that is likely to have it. An empty slot has no bits.
  struct Slot {
    std::uint32_t group = 0;
    std::uint32_t tag = 0;
  };
  bool insert(std::uint32_t group, Sum sum);
  [[nodiscard]] Sum sum_of(std::uint32_t group) const;
  [[nodiscard]] bool unpacked(std::uint32_t group, std::span<const Weight> weights) const;

  std::vector<std::size_t> positions_;
  std::vector<Weight> weights_;
  std::vector<Slot> slots_;
  std::size_t probes_ = 0;
};

}  // namespace packing::fast
