// The unpacked items' weights by position in a tree of the lightest and
// heaviest weight over stretches of positions: the next item whose weight
// lies in a range is found without visiting the items in between.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "search/search.hpp"

namespace packing::fast {

// A binary tree over the positions, the lightest and heaviest weights of
// its nodes in two arrays of their own. Most looks ask only for an item at
// least as heavy as some weight: those go to sets of the heaviest items
// instead, the 32 heaviest, 40, 50 and so on, each a bit a position, where
// the next position of the set is a word or two away and most of the
// positions found are heavy enough. (Looks in the tree took a fifth of the
// search's time on 10^5 items up to 10^9 at 2 * max, nearly all for one
// end; with the sets, side by side, the run took 0.80 times as long, and
// so did the run at 2^31 - 1.)
class WeightTree {
 public:
  // The weights and their positions from the lightest (packed ones, of
  // weight 0, left out or not) must outlive the tree, and a packed item's
  // weight be set to 0 before it is removed.
  WeightTree(std::span<const Weight> weights, std::span<const std::size_t> lightest_first);

  void remove(std::size_t i);

  // No position: what the looks below return where no item meets them.
  // (Returned as a std::optional, their results went through memory on
  // the way back, a byte written and a word read, and the read waited for
  // the write.)
  static constexpr std::size_t kNone = SIZE_MAX;

  // The first position at or after `from` of an unpacked item weighing
  // from low to high, or kNone. Inline for the looks the sets answer,
  // nearly all of them: a call less for each (the call and the range's
  // checks took 2.2 of 85 billion instructions on 10^5 items up to 10^9 at
  // 2 * max, under cachegrind).
  [[nodiscard]] std::size_t next(std::size_t from, Sum low, Sum high) const {
    if (sets_answer(low, high)) return first_in_set(from, static_cast<Weight>(low));
    return next_in_range(from, low, high);
  }

  // Calls visit(i) for each position i from `from` on, in turn, of an
  // unpacked item weighing from low to high, while it returns true: over
  // the set of the heaviest items that holds them all, where the range is
  // open above and the sets are built, in one walk where each look would
  // find its set and word anew. False where it cannot (nothing visited).
  template <typename Visit>
  bool each_heavy_from(std::size_t from, Sum low, Sum high, Visit visit) const {
    if (!sets_answer(low, high)) return false;
    const auto least = static_cast<Weight>(low);
    each_in_set(heavy_[set_for(least)], from,
                [&](std::size_t i) { return weights_[i] < least || visit(i); });
    return true;
  }

  // Whether a range up to `high` holds every unpacked item heavy enough.
  [[nodiscard]] bool open_above(Sum high) const { return high >= heaviest_[1]; }
  // Whether the sets of the heaviest items hold the items from low to
  // high: built, the range open above, and its low end a weight.
  [[nodiscard]] bool sets_answer(Sum low, Sum high) const {
    return !heavy_.empty() && open_above(high) && low > kLeastWeight && low <= kMostWeight;
  }

  // The lightest and heaviest unpacked weights at positions from `from`
  // on, or nothing where none is left.
  [[nodiscard]] std::optional<std::pair<Weight, Weight>> range_from(std::size_t from) const;

 private:
  static constexpr std::size_t kWordBits = 64;
  static constexpr Sum kLeastWeight = std::numeric_limits<Weight>::min();
  static constexpr Sum kMostWeight = std::numeric_limits<Weight>::max();

  // The unpacked items at least as heavy as `least` (at the last build of
  // the sets, so still every one of them), a bit a position, and a bit
  // for each word of positions that holds one.
  struct HeavySet {
    Weight least = 0;
    std::vector<std::uint64_t> words;
    std::vector<std::uint64_t> nonzero;
  };

  // Moves `word` on to the next word of the set that holds a position,
  // by the bits of those that do; false where none is left.
  static bool next_word(const HeavySet& set, std::size_t& word) {
    const std::size_t after = word + 1;
    std::size_t group = after / kWordBits;
    if (group >= set.nonzero.size()) return false;
    std::uint64_t words = set.nonzero[group] & (~std::uint64_t{0} << (after % kWordBits));
    while (words == 0) {
      if (++group == set.nonzero.size()) return false;
      words = set.nonzero[group];
    }
    word = group * kWordBits + static_cast<std::size_t>(std::countr_zero(words));
    return true;
  }

  // Calls step(i) for each position i of the set from `from` on, in
  // turn, while it returns true: a word at a time, and words that hold
  // none passed over by the bits of those that do.
  template <typename Step>
  static void each_in_set(const HeavySet& set, std::size_t from, Step step) {
    std::size_t word = from / kWordBits;
    if (word >= set.words.size()) return;
    std::uint64_t bits = set.words[word] & (~std::uint64_t{0} << (from % kWordBits));
    for (;;) {
      for (; bits != 0; bits &= bits - 1)
        if (!step(word * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)))) return;
      if (!next_word(set, word)) return;
      bits = set.words[word];
    }
  }

  template <typename Meets>
  [[nodiscard]] std::size_t first_from(std::size_t from, Meets meets) const;
  [[nodiscard]] std::size_t next_in_range(std::size_t from, Sum low, Sum high) const;
  [[nodiscard]] std::size_t first_heavy_from(std::size_t from, Weight low) const;
  [[nodiscard]] std::size_t first_in_set(std::size_t from, Weight low) const;
  [[nodiscard]] std::size_t first_heavy_in_tree(std::size_t from, Weight low) const;
  void build_heavy_sets() const;
  void index_sets() const;
  // The smallest set that holds every unpacked item at least as heavy as
  // `low`: the first whose least is no more than low, or the last.
  [[nodiscard]] std::size_t set_for(Weight low) const;

  // The caller's weights, 0 for a packed item: the caller goes on to read
  // the weight of the item found, and finds it in the near caches.
  std::span<const Weight> weights_;

  std::size_t size_;              // leaves, a power of two
  std::vector<Weight> lightest_;  // by node; above every weight where none is unpacked
  std::vector<Weight> heaviest_;  // by node; below every weight where none is unpacked
  std::span<const std::size_t> lightest_first_;
  // The sets are built once the tree has answered as many looks for one
  // end as there are items: a pass that looks little pays only for the
  // tree. (Built with the tree, 10^5 items up to 10^9 at q = max took 1.6
  // times as long, in builds for passes that hardly looked.)
  mutable std::vector<HeavySet> heavy_;  // the heaviest first
  mutable std::size_t looks_before_sets_;
  mutable std::size_t removed_since_build_ = 0;
  mutable std::size_t unpacked_at_build_ = 0;
  // Sets grow by a quarter from 32: far fewer than 256 of them.
  static constexpr std::size_t kSetStarts = 256;
  mutable std::array<std::uint8_t, kSetStarts> set_starts_{};
  mutable int set_shift_ = 0;
};

}  // namespace packing::fast
