// The table of every group of a few items: built in the order of a Gray
// code, each group one item away from the one before, into an open hash
// table by sum; a look walks the run of slots its sum hashes to.
#include "search/few_item_groups.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "search/bitsets.hpp"

namespace packing::fast {
namespace {

// The most slots a build may look at per group on average: more means
// many groups share their sums, and a look would walk long runs of them.
constexpr std::size_t kMostProbesPerGroup = 4;

[[nodiscard]] std::uint32_t tag_of(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32U); }

// Whether group a comes before group b in sweep order (both of the same
// size): at the first item in which they differ, a has the earlier one.
[[nodiscard]] bool before(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t differ = a ^ b;
  return (a & differ & (~differ + 1)) != 0;
}

}  // namespace

FewItemGroups::FewItemGroups(std::span<const std::size_t> positions,
                             std::span<const Weight> weights)
    : positions_(positions.begin(), positions.end()) {
  if (positions_.empty() || positions_.size() > kMostItems) return;
  for (const std::size_t p : positions_) weights_.push_back(weights[p]);
  const std::uint32_t groups = std::uint32_t{1} << positions_.size();
  slots_.resize(std::size_t{2} * groups);
  // The groups a few at a time, their slots asked for before any is
  // filled, so that the waits for memory overlap.
  constexpr std::size_t kAhead = 32;
  std::array<std::uint32_t, kAhead> batch{};
  std::array<Sum, kAhead> sums{};
  std::uint32_t group = 0;
  Sum sum = 0;
  for (std::uint32_t step = 1; step < groups;) {
    std::size_t count = 0;
    for (; count < kAhead && step < groups; ++count, ++step) {
      const auto item = static_cast<unsigned>(std::countr_zero(step));
      group ^= std::uint32_t{1} << item;
      sum += (group >> item & 1U) != 0 ? Sum{weights_[item]} : -Sum{weights_[item]};
      batch[count] = group;
      sums[count] = sum;
      prefetch(sum);
    }
    for (std::size_t g = 0; g < count; ++g) {
      if (!insert(batch[g], sums[g])) {
        slots_.clear();
        return;
      }
    }
  }
}

bool FewItemGroups::insert(std::uint32_t group, Sum sum) {
  const std::uint64_t h = mixed(static_cast<std::uint64_t>(sum));
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>(h) & mask;
  for (; slots_[at].group != 0; at = (at + 1) & mask) ++probes_;
  slots_[at] = {group, tag_of(h)};
  return probes_ <= kMostProbesPerGroup * slots_.size() / 2;
}

void FewItemGroups::prefetch(Sum s) const {
  prefetch_line(&slots_[static_cast<std::size_t>(mixed(static_cast<std::uint64_t>(s))) &
                        (slots_.size() - 1)]);
}

bool FewItemGroups::first(std::size_t from, std::size_t c, Sum s, std::span<const Weight> weights,
                          std::vector<std::size_t>& into) const {
  const auto skipped = static_cast<unsigned>(
      std::lower_bound(positions_.begin(), positions_.end(), from) - positions_.begin());
  if (skipped == positions_.size()) return false;
  const std::uint32_t too_early = (std::uint32_t{1} << skipped) - 1;
  const std::uint64_t h = mixed(static_cast<std::uint64_t>(s));
  const std::uint32_t tag = tag_of(h);
  const std::size_t mask = slots_.size() - 1;
  std::uint32_t best = 0;
  for (std::size_t at = static_cast<std::size_t>(h) & mask; slots_[at].group != 0;
       at = (at + 1) & mask) {
    const std::uint32_t group = slots_[at].group;
    if (slots_[at].tag != tag || (group & too_early) != 0) continue;
    if (static_cast<std::size_t>(std::popcount(group)) != c) continue;
    if (best != 0 && !before(group, best)) continue;
    if (sum_of(group) == s && unpacked(group, weights)) best = group;
  }
  if (best == 0) return false;
  for (std::uint32_t rest = best; rest != 0; rest &= rest - 1)
    into.push_back(positions_[static_cast<std::size_t>(std::countr_zero(rest))]);
  return true;
}

Sum FewItemGroups::sum_of(std::uint32_t group) const {
  Sum sum = 0;
  for (std::uint32_t rest = group; rest != 0; rest &= rest - 1)
    sum += weights_[static_cast<std::size_t>(std::countr_zero(rest))];
  return sum;
}

bool FewItemGroups::unpacked(std::uint32_t group, std::span<const Weight> weights) const {
  for (std::uint32_t rest = group; rest != 0; rest &= rest - 1)
    if (weights[positions_[static_cast<std::size_t>(std::countr_zero(rest))]] == 0) return false;
  return true;
}

}  // namespace packing::fast
