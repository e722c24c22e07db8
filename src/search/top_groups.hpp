// Every group of two, three or four of the heaviest items from a position
// on, by sum: deep in the search for a group of five or more items at a
// target near the top of their reach, the last two to four must come from
// the heaviest items left, and nearly every such branch fails. One look
// here settles it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "search/bitsets.hpp"
#include "search/search.hpp"

namespace packing::fast {

// How many groups of `size` of w (decreasing) add up to more than
// `least`, up to one more than `most`: the tables count them to see how
// many of the heaviest items fit.
std::size_t count_groups_above(std::span<const Sum> w, std::size_t size, Sum least,
                               std::size_t most);

class TopGroups {
 public:
  static constexpr std::size_t kMostSize = 4;
  // The most groups a table holds: their sums and chains, under 1 MB,
  // stay in a near cache.
  static constexpr std::size_t kMostGroups = std::size_t{1} << 15;

  // The groups of `size` (2 to 4) of the heaviest unpacked items at
  // positions from `from` on (`by_weight`: positions in increasing weight,
  // packed ones weighing 0 among them): of as many of the heaviest as fit
  // kMostGroups groups heavier than any group with an item left out.
  // Unbuilt (built() false) where even the 32 heaviest make too many.
  TopGroups(std::span<const Weight> weights, std::span<const std::size_t> by_weight,
            std::size_t from, std::size_t size);

  [[nodiscard]] bool built() const { return built_; }
  // How many of the heaviest unpacked items from its position on the
  // table takes: its floor is set by the first one left out.
  [[nodiscard]] std::size_t items() const { return items_; }
  // Whether the table holds every group of its size of the unpacked items
  // from position `from` on that adds up to s: from the table's own
  // position on, for sums above floor().
  [[nodiscard]] Sum floor() const { return floor_; }
  [[nodiscard]] bool holds_every(std::size_t from, Sum s) const {
    return from >= from_ && s > floor_;
  }
  [[nodiscard]] std::size_t groups() const { return sums_.size(); }

  // The first group in sweep order of the table's size of items at
  // position from or later, still unpacked by `weights` (0 once packed),
  // adding up to s: its positions appended to `into`, or false where there
  // is none.
  bool first(std::size_t from, Sum s, std::span<const Weight> weights,
             std::vector<std::size_t>& into) const;
  // Whether a group in the table, packed or not, may add up to s: false
  // only where none does. One look at 16 to 32 bits a group, 128 KB at
  // most, mostly in the near caches.
  [[nodiscard]] bool may_hold(Sum s) const {
    const auto [word, bit] = sum_bit(s);
    return (sum_bits_[word] & bit) != 0;
  }

 private:
  using Positions = std::array<std::uint32_t, kMostSize>;  // increasing; size_ used
  void add_groups(std::span<const std::size_t> heaviest, std::span<const Sum> w);

  [[nodiscard]] std::size_t slot_of(Sum s) const;
  // The word of sum_bits_ and the bit in it for a sum.
  [[nodiscard]] std::pair<std::size_t, std::uint64_t> sum_bit(Sum s) const {
    const std::uint64_t h = mixed(static_cast<std::uint64_t>(s));
    return {static_cast<std::size_t>(h >> 6) & (sum_bits_.size() - 1),
            std::uint64_t{1} << (h & 63)};
  }
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::size_t size_;
  bool built_ = false;
  std::size_t from_ = 0;
  std::size_t items_ = 0;
  Sum floor_ = 0;
  std::vector<Sum> sums_;  // of each group
  std::vector<Positions> positions_;
  std::vector<std::uint32_t> heads_;        // the last group of each slot's chain
  std::vector<std::uint32_t> next_;         // the group before it in its chain
  std::vector<std::uint64_t> sum_bits_{0};  // a bit for each group's sum, by hash
};

}  // namespace packing::fast
