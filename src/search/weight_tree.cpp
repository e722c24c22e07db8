// The tree of weight ranges and the sets of the heaviest items: a look in
// the tree goes up from a position's leaf to the first node to its right
// whose range meets the range asked for, down into it, and on to the right
// again where that node held only lighter and heavier items.
#include "search/weight_tree.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace packing::fast {

namespace {

constexpr Weight kLightestNone = std::numeric_limits<Weight>::max();
constexpr Weight kHeaviestNone = std::numeric_limits<Weight>::min();

// The smallest set of the heaviest items; each next one a quarter larger,
// so that the set a look reads holds at most about as many items too
// light as heavy enough (with sets each twice as large, the search on
// 10^5 items up to 10^9 at 2 * max found 2.2 items too light a look, and
// left 12% of its looks to the tree; with a quarter larger 0.87 and 2%;
// sets an eighth larger each took as many instructions, 77.9 billion).
constexpr std::size_t kLeastHeavySet = 32;
// Positions of a set found too light before the tree takes over: after
// packing, a set may hold many more items lighter than asked for than
// heavier ones, until the sets are built again.
constexpr std::size_t kLightFinds = 8;

}  // namespace

WeightTree::WeightTree(std::span<const Weight> weights, std::span<const std::size_t> lightest_first)
    : weights_(weights),
      size_(std::bit_ceil(weights.size() + 1)),
      lightest_(2 * size_, kLightestNone),
      heaviest_(2 * size_, kHeaviestNone),
      lightest_first_(lightest_first),
      looks_before_sets_(weights.size()) {
  for (std::size_t i = 0; i < weights.size(); ++i)
    if (weights[i] != 0) lightest_[size_ + i] = heaviest_[size_ + i] = weights[i];
  for (std::size_t node = size_; node-- > 1;) {
    lightest_[node] = std::min(lightest_[2 * node], lightest_[2 * node + 1]);
    heaviest_[node] = std::max(heaviest_[2 * node], heaviest_[2 * node + 1]);
  }
}

// The sets from the items unpacked now, each as many of the heaviest as
// its size (all of a weight where several weigh as much as the last).
void WeightTree::build_heavy_sets() const {
  removed_since_build_ = 0;
  unpacked_at_build_ = 0;
  heavy_.clear();
  const std::size_t words = (weights_.size() + kWordBits - 1) / kWordBits;
  // A set of no lighter items than the one before holds the same items.
  const auto add_set_down_to = [&](Weight least) {
    if (!heavy_.empty() && heavy_.back().least <= least) return;
    HeavySet& set = heavy_.emplace_back();
    set.least = least;
    set.words.assign(words, 0);
    set.nonzero.assign((words + kWordBits - 1) / kWordBits, 0);
  };
  std::size_t size = kLeastHeavySet;
  Weight lightest = kLightestNone;
  for (auto it = lightest_first_.rbegin(); it != lightest_first_.rend(); ++it) {
    const Weight w = weights_[*it];
    if (w == 0) continue;
    lightest = std::min(lightest, w);
    if (++unpacked_at_build_ == size) {
      add_set_down_to(w);
      size += size / 4;
    }
  }
  if (unpacked_at_build_ > 0) add_set_down_to(lightest);  // every unpacked item
  if (heavy_.empty()) return;                             // every item packed
  index_sets();
  for (const std::size_t i : lightest_first_) {
    const Weight w = weights_[i];
    if (w == 0) continue;
    for (std::size_t s = heavy_.size(); s-- > 0 && heavy_[s].least <= w;) {
      heavy_[s].words[i / kWordBits] |= std::uint64_t{1} << (i % kWordBits);
      heavy_[s].nonzero[i / kWordBits / kWordBits] |= std::uint64_t{1}
                                                      << (i / kWordBits % kWordBits);
    }
  }
}

// For each of kSetStarts stretches of the weights from the least of the
// last set to that of the first, the first set whose least is no more
// than the heaviest weight of the stretch: a look starts there and moves
// on past the sets whose least still lies above its weight, a step or
// two where a search over the sets took five or six (under cachegrind,
// 10^5 items up to 10^9 at 2 * max 83.8 billion instructions against
// 87.2 billion, 10^4 items up to 10^9 at 2^31 - 1 47.1 against 49.5).
void WeightTree::index_sets() const {
  const Sum lightest = heavy_.back().least;
  const Sum span = Sum{heavy_.front().least} - lightest;
  set_shift_ = 0;
  while ((span >> set_shift_) >= static_cast<Sum>(kSetStarts)) ++set_shift_;
  std::size_t set = heavy_.size() - 1;
  for (std::size_t stretch = 0; stretch < kSetStarts; ++stretch) {
    const Sum heaviest = lightest + ((static_cast<Sum>(stretch) + 1) << set_shift_) - 1;
    while (set > 0 && heavy_[set - 1].least <= heaviest) --set;
    set_starts_[stretch] = static_cast<std::uint8_t>(set);
  }
}

std::size_t WeightTree::set_for(Weight low) const {
  const Sum above = Sum{low} - heavy_.back().least;
  if (above <= 0) return heavy_.size() - 1;
  const auto stretch = static_cast<std::size_t>(above >> set_shift_);
  if (stretch >= kSetStarts) return 0;
  std::size_t set = set_starts_[stretch];
  while (heavy_[set].least > low) ++set;
  return set;
}

void WeightTree::remove(std::size_t i) {
  for (HeavySet& set : heavy_) {
    std::uint64_t& word = set.words[i / kWordBits];
    word &= ~(std::uint64_t{1} << (i % kWordBits));
    if (word == 0)
      set.nonzero[i / kWordBits / kWordBits] &= ~(std::uint64_t{1} << (i / kWordBits % kWordBits));
  }
  std::size_t node = size_ + i;
  lightest_[node] = kLightestNone;
  heaviest_[node] = kHeaviestNone;
  for (node /= 2; node >= 1; node /= 2) {
    const Weight lightest = std::min(lightest_[2 * node], lightest_[2 * node + 1]);
    const Weight heaviest = std::max(heaviest_[2 * node], heaviest_[2 * node + 1]);
    if (lightest == lightest_[node] && heaviest == heaviest_[node]) break;
    lightest_[node] = lightest;
    heaviest_[node] = heaviest;
  }
  // Rebuilt once a 64th of the items are packed, so that the sets stay
  // about as full of heavy items as they were built: rucksacks at high
  // targets take the heaviest first. (Under cachegrind, 10^5 items up to
  // 10^9 at 2 * max: 80.7 billion instructions against 81.5 billion for a
  // sixteenth and 81.8 billion for a 256th.)
  if (!heavy_.empty() &&
      ++removed_since_build_ >= std::max(kLeastHeavySet, unpacked_at_build_ / 64))
    build_heavy_sets();
}

// An empty node's range (lightest above every weight, heaviest below)
// meets no range but that of every weight, which is split in two: so no
// look needs to ask whether a node holds an item at all. Where the range
// reaches past the heaviest unpacked item (or the lightest), only the
// other end is compared.
std::size_t WeightTree::next_in_range(std::size_t from, Sum low, Sum high) const {
  low = std::max(low, kLeastWeight);
  high = std::min(high, kMostWeight);
  if (low > high || from >= size_ || lightest_[1] > heaviest_[1]) return kNone;
  if (low == kLeastWeight && high == kMostWeight)
    return std::min(next_in_range(from, low, -1), next_in_range(from, 1, high));
  const auto lo = static_cast<Weight>(low);
  const auto hi = static_cast<Weight>(high);
  if (open_above(high) && low > kLeastWeight) return first_heavy_from(from, lo);
  if (lo <= lightest_[1] && high < kMostWeight)
    return first_from(from, [&](std::size_t node) { return lightest_[node] <= hi; });
  return first_from(
      from, [&](std::size_t node) { return lightest_[node] <= hi && heaviest_[node] >= lo; });
}

template <typename Meets>
std::size_t WeightTree::first_from(std::size_t from, Meets meets) const {
  std::size_t node = size_ + from;
  if (meets(node)) return from;
  for (;;) {
    while ((node & 1U) != 0) {
      node /= 2;
      if (node <= 1) return kNone;
    }
    ++node;
    if (!meets(node)) continue;
    while (node < size_) {
      if (meets(2 * node))
        node = 2 * node;
      else if (meets(2 * node + 1))
        node = 2 * node + 1;
      else
        break;
    }
    if (node >= size_) return node - size_;
  }
}

// The first position at or after `from` of an unpacked item at least as
// heavy as `low`: from the tree until the sets are built.
std::size_t WeightTree::first_heavy_from(std::size_t from, Weight low) const {
  if (heavy_.empty()) {
    if (looks_before_sets_ > 0) {
      --looks_before_sets_;
      return first_heavy_in_tree(from, low);
    }
    build_heavy_sets();
    if (heavy_.empty()) return kNone;
  }
  return first_in_set(from, low);
}

// The same from the smallest set that holds every such item, its
// positions in turn, and from the tree after kLightFinds too light.
std::size_t WeightTree::first_in_set(std::size_t from, Weight low) const {
  std::size_t found = kNone;
  std::size_t light = 0;
  each_in_set(heavy_[set_for(low)], from, [&](std::size_t i) {
    if (weights_[i] >= low)
      found = i;
    else if (++light == kLightFinds)
      found = first_heavy_in_tree(i, low);
    else
      return true;
    return false;
  });
  return found;
}

std::size_t WeightTree::first_heavy_in_tree(std::size_t from, Weight low) const {
  return first_from(from, [&](std::size_t node) { return heaviest_[node] >= low; });
}

std::optional<std::pair<Weight, Weight>> WeightTree::range_from(std::size_t from) const {
  if (from >= size_) return std::nullopt;
  Weight lightest = lightest_[size_ + from];
  Weight heaviest = heaviest_[size_ + from];
  for (std::size_t node = size_ + from; node > 1; node /= 2) {
    if ((node & 1U) != 0) continue;
    lightest = std::min(lightest, lightest_[node + 1]);
    heaviest = std::max(heaviest, heaviest_[node + 1]);
  }
  if (lightest > heaviest) return std::nullopt;
  return std::pair{lightest, heaviest};
}

}  // namespace packing::fast
