// Every pair, or every group of three, of the unpacked items by its sum,
// built once for a search of a few hundred to a few thousand items: the
// first such group in sweep order that adds up to a sum is then one lookup
// away, where a scan would try every item.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "search/bitsets.hpp"
#include "search/search.hpp"

namespace packing::fast {

template <std::size_t Size>
class GroupSums {
 public:
  // The most groups a table holds (64 MB of pairs, 96 MB of groups of
  // three): pairs of up to 2896 items, groups of three of up to 292.
  static constexpr std::size_t kMostGroups = std::size_t{1} << 22;
  [[nodiscard]] static bool fits(std::size_t items);
  // How many groups of Size the given number of items form.
  [[nodiscard]] static std::size_t groups_of(std::size_t items);

  using Items = std::array<std::size_t, Size>;

  // The groups of the given items (indices into weights, increasing).
  GroupSums(const std::vector<Weight>& weights, const std::vector<std::size_t>& items);

  // The first group, items increasing, in sweep order of unpacked items
  // (weight not 0) whose first item is from or later and whose weights add
  // up to sum.
  [[nodiscard]] std::optional<Items> first(Sum sum, std::size_t from,
                                           const std::vector<Weight>& weights) const;

  // Asks for the word of the filter that a search for the sum reads first.
  void prefetch(Sum sum) const { present_.prefetch(sum); }

  // The filter of every group's sum, and how many groups there are.
  [[nodiscard]] const PresenceFilter& filter() const { return present_; }
  [[nodiscard]] std::size_t groups() const { return groups_.size(); }

  // The items it was built from; once many of them are packed it is worth
  // building anew.
  [[nodiscard]] std::size_t items() const { return items_; }

 private:
  struct Group {
    Sum sum;
    std::array<std::uint32_t, Size> items;
    friend bool operator<(const Group& a, const Group& b) {
      return a.sum != b.sum ? a.sum < b.sum : a.items < b.items;
    }
  };
  void sort_by_sum();
  void index_stretches();
  [[nodiscard]] std::size_t stretch_of(Sum sum) const;

  std::vector<Group> groups_;  // by sum, then in sweep order
  // Most sums asked for belong to no group: the filter says so without a
  // search.
  PresenceFilter present_;
  // Where the groups of each stretch of sums begin, stretches of 2^shift_
  // from the lightest sum on: a search for a sum looks only at its own
  // stretch, a few groups, rather than at every group by halves.
  std::vector<std::uint32_t> stretch_starts_;
  Sum lightest_ = 0;
  unsigned shift_ = 0;
  std::size_t items_ = 0;
};

using PairSums = GroupSums<2>;
using TripleSums = GroupSums<3>;

}  // namespace packing::fast
