// The last two items of a group by a walk from both ends over the unpacked
// items by weight: every pair of weights adding up to a sum is met on the
// way, and the long stretches between such pairs are passed a few weights
// from each end at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "search/search.hpp"

namespace packing::fast {

// The unpacked items from a position on by weight, in arrays of their own:
// the first pair in sweep order adding up to a sum, found by walking over
// the weights alone. Items packed since it was set up, or before a
// search's first position, are only skipped where their weights are met
// in such a pair.
class PairWalk {
 public:
  // From the positions of the items lightest first, by position among
  // equal weights; those before top and those packed are left out.
  PairWalk(std::span<const Weight> weights, std::span<const std::size_t> by_weight,
           std::size_t top);

  [[nodiscard]] std::size_t top() const { return top_; }
  [[nodiscard]] std::size_t size() const { return weights_.size(); }

  // The first pair in sweep order of unpacked items at position from
  // (top or later) on adding up to s, where every unpacked item from there
  // on weighs from lightest to heaviest; walked is how many weights the
  // walk could go over. Items packed since the walk was set up may be the
  // heaviest it holds: the bounds keep it from walking the partners only
  // they would have.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> first(
      Sum s, std::size_t from, std::span<const Weight> weights, std::size_t& walked,
      Weight lightest, Weight heaviest) const;

 private:
  [[nodiscard]] std::size_t at_most(Sum w) const;

  std::size_t top_;
  std::vector<Weight> weights_;
  std::vector<std::uint32_t> positions_;
};

}  // namespace packing::fast
