// The groups of two to four of the heaviest items by sum: the heaviest
// items are taken in growing numbers while their groups above the floor
// that the first item left out sets still fit the table.
#include "search/top_groups.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

#include "search/bitsets.hpp"

namespace packing::fast {
namespace {

// The heaviest items tried first, and the most: past a few hundred, the
// counts cost more than a table that small saves.
inline constexpr std::size_t kFirstItems = 32;
inline constexpr std::size_t kMostItems = 256;

// Calls visit(chosen, sum) for every group of `size` of w (decreasing)
// adding up to more than `least`, with `chosen` its indices, until visit
// says to stop (false). A group's heaviest completion is its next items,
// and once that is too light, so is every later choice.
template <typename Visit>
bool visit_above(std::span<const Sum> w, std::size_t size, Sum least, const Visit& visit) {
  std::vector<Sum> prefix(w.size() + 1, 0);
  std::partial_sum(w.begin(), w.end(), prefix.begin() + 1);
  std::array<std::size_t, TopGroups::kMostSize> chosen{};
  const auto choose = [&](const auto& self, std::size_t start, std::size_t left, Sum sum) -> bool {
    for (std::size_t j = start; j + left <= w.size(); ++j) {
      if (sum + prefix[j + left] - prefix[j] <= least) return true;
      chosen[size - left] = j;
      if (left == 1) {
        if (!visit(std::span(chosen).first(size), sum + w[j])) return false;
      } else if (!self(self, j + 1, left - 1, sum + w[j])) {
        return false;
      }
    }
    return true;
  };
  return choose(choose, 0, size, 0);
}

}  // namespace

// As visit_above() walks the groups, but the last item of a group is
// counted by a binary search for the lightest that will do, not visited
// one by one (10^5 items up to 10^9 at 2 * max: 70.09 billion
// instructions against 72.39, visiting each).
std::size_t count_groups_above(std::span<const Sum> w, std::size_t size, Sum least,
                               std::size_t most) {
  std::vector<Sum> prefix(w.size() + 1, 0);
  std::partial_sum(w.begin(), w.end(), prefix.begin() + 1);
  std::size_t count = 0;
  const auto choose = [&](const auto& self, std::size_t start, std::size_t left, Sum sum) -> void {
    if (left == 1) {
      const auto heavy_enough =
          std::partition_point(w.begin() + static_cast<std::ptrdiff_t>(start), w.end(),
                               [&](Sum weight) { return sum + weight > least; });
      count += static_cast<std::size_t>(heavy_enough - w.begin()) - start;
      return;
    }
    for (std::size_t j = start; j + left <= w.size() && count <= most; ++j) {
      if (sum + prefix[j + left] - prefix[j] <= least) return;
      self(self, j + 1, left - 1, sum + w[j]);
    }
  };
  choose(choose, 0, size, 0);
  return std::min(count, most + 1);
}

TopGroups::TopGroups(std::span<const Weight> weights, std::span<const std::size_t> by_weight,
                     std::size_t from, std::size_t size)
    : size_(size), from_(from) {
  // The heaviest unpacked items from `from` on, one more than the most the
  // table takes.
  std::vector<std::size_t> heaviest;
  std::vector<Sum> w;
  for (auto it = by_weight.rbegin(); it != by_weight.rend() && heaviest.size() <= kMostItems;
       ++it) {
    if (*it < from || weights[*it] == 0) continue;
    heaviest.push_back(*it);
    w.push_back(weights[*it]);
  }
  if (w.size() < size) return;
  // A group with an item outside the m heaviest weighs no more than the
  // size - 1 heaviest and the first one left out.
  const auto least_for = [&](std::size_t m) {
    if (m >= w.size()) return std::numeric_limits<Sum>::min();
    return std::accumulate(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(size - 1), w[m]);
  };
  std::size_t items = 0;
  std::size_t groups = 0;
  for (std::size_t m = kFirstItems;; m *= 2) {
    const std::size_t take = std::min(m, w.size());
    const std::size_t count =
        count_groups_above(std::span(w).first(take), size, least_for(take), kMostGroups);
    if (count > kMostGroups) break;
    items = take;
    groups = count;
    if (take == w.size() || take >= kMostItems) break;
  }
  if (items == 0) return;
  items_ = items;
  floor_ = least_for(items);
  heaviest.resize(items);
  w.resize(items);
  // As many as the count met (70.10 billion instructions against 69.44
  // over 10^5 items up to 10^9 at 2 * max, growing as they came).
  sums_.reserve(groups);
  positions_.reserve(groups);
  add_groups(heaviest, w);
  built_ = true;
}

void TopGroups::add_groups(std::span<const std::size_t> heaviest, std::span<const Sum> w) {
  visit_above(w, size_, floor_, [&](std::span<const std::size_t> chosen, Sum sum) {
    // Places past the size hold the largest position, and sort last.
    Positions at;
    at.fill(std::numeric_limits<std::uint32_t>::max());
    // Sorted by insertion, four at most (with a general sort, 10^5 items
    // up to 10^9 at 2 * max took 72.80 billion instructions against
    // 72.39).
    for (std::size_t j = 0; j < size_; ++j) {
      const auto position = static_cast<std::uint32_t>(heaviest[chosen[j]]);
      std::size_t k = j;
      for (; k > 0 && at[k - 1] > position; --k) at[k] = at[k - 1];
      at[k] = position;
    }
    sums_.push_back(sum);
    positions_.push_back(at);
    return true;
  });
  // Chains of the groups by the hash of their sums, in twice as many slots
  // as groups: a look reads a slot and about one group.
  heads_.assign(std::bit_ceil(2 * sums_.size() + 1), kNone);
  next_.resize(sums_.size());
  sum_bits_.assign(std::bit_ceil(sums_.size() / 4 + 1), 0);
  for (std::size_t g = 0; g < sums_.size(); ++g) {
    const auto [word, bit] = sum_bit(sums_[g]);
    sum_bits_[word] |= bit;
    const std::size_t slot = slot_of(sums_[g]);
    next_[g] = heads_[slot];
    heads_[slot] = static_cast<std::uint32_t>(g);
  }
}

std::size_t TopGroups::slot_of(Sum s) const {
  return static_cast<std::size_t>(mixed(static_cast<std::uint64_t>(s))) & (heads_.size() - 1);
}

bool TopGroups::first(std::size_t from, Sum s, std::span<const Weight> weights,
                      std::vector<std::size_t>& into) const {
  const auto size = static_cast<std::ptrdiff_t>(size_);
  const auto unpacked = [&](const Positions& at) {
    return std::all_of(at.begin(), at.begin() + size,
                       [&](std::uint32_t p) { return weights[p] != 0; });
  };
  const Positions* best = nullptr;
  for (std::uint32_t g = heads_[slot_of(s)]; g != kNone; g = next_[g]) {
    const Positions& at = positions_[g];
    if (sums_[g] != s || at[0] < from || !unpacked(at)) continue;
    // Places past the size are alike in every group: they never decide.
    if (best == nullptr || at < *best) best = &at;
  }
  if (best == nullptr) return false;
  into.insert(into.end(), best->begin(), best->begin() + size);
  return true;
}

}  // namespace packing::fast
