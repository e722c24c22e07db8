// Tables over the sums of positive weights, shared by the table path: how
// many items a group can hold, the fewest items per sum weight by weight,
// the sums each size reaches from every item on (of weights of both signs
// too), and the sums reached by at most j items.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "search/bitsets.hpp"
#include "search/search.hpp"

namespace packing::fast {

// The most items a group adding up to target can have, given the number of
// items of each weight (counts[v] of weight v, v <= target): the lightest
// ones, as many as fit.
std::size_t most_items_of(const std::vector<std::size_t>& counts, std::size_t target);

// The fewest items of a multiset (counts[d] items of weight present[d])
// that add up to sum; SIZE_MAX when none do. A bounded knapsack over the
// sums, one sliding-window minimum per weight and residue.
std::size_t fewest_items(const std::vector<std::size_t>& present,
                         const std::vector<std::size_t>& counts, std::size_t sum);

// The fewest items per sum, weight by weight: row d holds, for every sum up
// to the target, the fewest items of the first d distinct weights (with
// their counts when built) that add up to it, saturated at kMany. Built
// from a pool that only shrinks later, a row bounds the fewest items of the
// pool from below, and a search over the weights that the rows prune finds
// a group of the present pool: so one build serves many questions.
class FewestByWeight {
 public:
  using Entry = std::uint16_t;
  static constexpr Entry kMany = UINT16_MAX;  // this many or more, or none

  [[nodiscard]] static bool fits(std::size_t weights, std::size_t target, std::size_t entries) {
    return (weights + 1) * (target + 1) <= entries;
  }

  FewestByWeight(std::vector<std::size_t> values, std::size_t target)
      : values_(std::move(values)), sums_(target + 1), rows_((values_.size() + 1) * sums_) {}

  // Recomputes the rows for the given counts (one per weight). The rows
  // below the lightest weight whose count changed stay as they are: the
  // heavy weights, which the first groups use up, cost the least to redo.
  void build(const std::vector<std::size_t>& counts) {
    std::size_t d = 0;
    if (built_counts_.empty()) {
      std::fill_n(rows_.begin(), sums_, kMany);
      rows_[0] = 0;
    } else {
      while (d < values_.size() && counts[d] == built_counts_[d]) ++d;
    }
    built_counts_ = counts;
    for (; d < values_.size(); ++d) add_weight(row(d), row(d + 1), values_[d], counts[d]);
  }

  // A bound from below on the fewest items of the pool that add up to sum.
  [[nodiscard]] std::size_t at_least(std::size_t sum) const { return row(values_.size())[sum]; }

  // Whether at most `most` items of the multiset `counts` (no more of any
  // weight than at the build) add up to sum: true or false, or nothing when
  // the search took more than `steps` steps.
  [[nodiscard]] std::optional<bool> reaches(const std::vector<std::size_t>& counts, std::size_t sum,
                                            std::size_t most, std::size_t steps) const {
    Search search{counts, steps};
    if (reaches_with(values_.size(), sum, most, search)) return true;
    if (search.steps_left == 0) return std::nullopt;
    return false;
  }

 private:
  struct Search {
    const std::vector<std::size_t>& counts;
    std::size_t steps_left;
  };

  [[nodiscard]] const Entry* row(std::size_t d) const { return rows_.data() + d * sums_; }
  Entry* row(std::size_t d) { return rows_.data() + d * sums_; }

  // to = from with up to `count` items of weight v added: for each residue
  // of v a sliding-window minimum of from[x - j v] + j over j <= count.
  void add_weight(const Entry* from, Entry* to, std::size_t v, std::size_t count) {
    for (std::size_t residue = 0; residue < v && residue < sums_; ++residue) {
      window_.clear();
      std::size_t head = 0;
      // The key of step i, from[residue + i v] - i, offset to stay unsigned.
      const auto key = [&](std::size_t i) { return from[residue + i * v] + (sums_ - i); };
      for (std::size_t j = 0, x = residue; x < sums_; ++j, x += v) {
        while (window_.size() > head && key(window_.back()) >= key(j)) window_.pop_back();
        window_.push_back(j);
        if (window_[head] + count < j) ++head;
        const std::size_t i = window_[head];
        const std::size_t fewest = std::size_t{from[residue + i * v]} + (j - i);
        to[x] = from[residue + i * v] == kMany
                    ? kMany
                    : static_cast<Entry>(std::min<std::size_t>(fewest, kMany));
      }
    }
  }

  // Depth-first over the weights from the heaviest down, as many of each as
  // fit first; a row that needs more items than are left prunes the branch.
  bool reaches_with(std::size_t d, std::size_t rest, std::size_t most, Search& search) const {
    if (rest == 0) return true;
    if (d == 0 || row(d)[rest] > most) return false;
    if (search.steps_left == 0 || --search.steps_left == 0) return false;
    const std::size_t v = values_[d - 1];
    const std::size_t top = std::min({search.counts[d - 1], rest / v, most});
    for (std::size_t j = top + 1; j-- > 0;) {
      if (reaches_with(d - 1, rest - j * v, most - j, search)) return true;
      if (search.steps_left == 0) return false;
    }
    return false;
  }

  std::vector<std::size_t> values_;  // the distinct weights, increasing
  std::vector<std::size_t> built_counts_;
  std::size_t sums_;
  std::vector<Entry> rows_;
  std::vector<std::size_t> window_;
};

// Suffix tables: for every item i and size c, the sums that exactly c of
// the unpacked items from i on reach. The next group is read off from the
// left without any backtracking; after packing, only the tables up to the
// last packed item are rebuilt. Over weights of both signs the sums kept
// run from the negative weights' total, `least`, to the target less it:
// no items from some position on add up to less, and where they add up to
// more, the items before them cannot bring the group back to the target.
class SuffixTables {
 public:
  [[nodiscard]] static bool fits(std::size_t items, std::size_t most, std::size_t target,
                                 std::size_t words) {
    return (items + 1) * (most + 1) * (target / 64 + 1) <= words;
  }

  // Groups of up to `most` of the given positive weights, at the given target.
  SuffixTables(std::size_t target, const std::vector<std::uint32_t>& weights, std::size_t most)
      : SuffixTables(static_cast<Sum>(target), std::vector<Sum>(weights.begin(), weights.end()),
                     most, 0) {}
  // The same for weights of both signs, the negative ones adding up to least.
  SuffixTables(Sum target, std::vector<Sum> weights, std::size_t most, Sum least)
      : target_(target),
        least_(least),
        weights_(std::move(weights)),
        sizes_(most + 1),
        words_(static_cast<std::size_t>(target - 2 * least) / 64 + 1),
        tables_((weights_.size() + 1) * sizes_ * words_, 0),
        packed_(weights_.size(), false) {
    set_bit(row(weights_.size(), 0), 0);  // no item, no weight
    rebuild_below(weights_.size());
  }

  // The group the sweep finds next (indices into the weights), now packed;
  // empty when no group reaches the target.
  std::optional<std::vector<std::size_t>> take_next() {
    std::size_t k = 1;
    while (k < sizes_ && !test_bit(row(0, k), index(target_))) ++k;
    if (k >= sizes_) return std::nullopt;
    std::vector<std::size_t> group = read_first_group(k);
    for (const std::size_t i : group) packed_[i] = true;
    rebuild_below(group.back() + 1);
    return group;
  }

 private:
  // The bit of a sum from least to target - least.
  [[nodiscard]] std::size_t index(Sum sum) const { return static_cast<std::size_t>(sum - least_); }
  [[nodiscard]] bool kept(Sum sum) const { return sum >= least_ && sum <= target_ - least_; }
  void set_bit(std::uint64_t* bits, Sum sum) const {
    bits[index(sum) / 64] |= std::uint64_t{1} << (index(sum) % 64);
  }

  std::uint64_t* row(std::size_t i, std::size_t c) {
    return tables_.data() + (i * sizes_ + c) * words_;
  }

  // Recomputes the tables of every item before `end`.
  void rebuild_below(std::size_t end) {
    for (std::size_t i = end; i-- > 0;) {
      std::copy_n(row(i + 1, 0), sizes_ * words_, row(i, 0));
      if (packed_[i]) continue;
      const Sum w = weights_[i];
      for (std::size_t c = 1; c < sizes_; ++c) {
        if (w >= 0)
          or_shifted(row(i, c), row(i + 1, c - 1), words_, static_cast<std::size_t>(w));
        else
          or_shifted_down(row(i, c), row(i + 1, c - 1), words_, static_cast<std::size_t>(-w));
      }
    }
  }

  // The first group of k items in sweep order: each item is the first one
  // whose remaining sum the items after it can still make up.
  std::vector<std::size_t> read_first_group(std::size_t k) {
    std::vector<std::size_t> group;
    Sum rest = target_;
    for (std::size_t i = 0; k > 0; ++i) {
      const Sum w = weights_[i];
      if (packed_[i] || !kept(rest - w) || !test_bit(row(i + 1, k - 1), index(rest - w))) continue;
      group.push_back(i);
      rest -= w;
      --k;
    }
    return group;
  }

  Sum target_;
  Sum least_;  // 0 for positive weights
  std::vector<Sum> weights_;
  std::size_t sizes_;
  std::size_t words_;
  std::vector<std::uint64_t> tables_;
  std::vector<bool> packed_;
};

// Layer j holds the sums some group of at most j of the items reaches. Built
// from a set of items that only shrinks later, a missing sum stays missing.
class Layers {
 public:
  Layers() = default;
  Layers(const std::vector<std::uint32_t>& weights, std::size_t top, std::size_t max_sum)
      : layers_(top + 1, Bits(max_sum / 64 + 1, 0)) {
    for (Bits& layer : layers_) layer[0] = 1;
    for (const std::uint32_t w : weights)
      for (std::size_t j = top; j >= 1; --j) or_shifted(layers_[j], layers_[j - 1], w);
  }
  // False only when no group of at most `count` items reaches sum.
  [[nodiscard]] bool maybe(std::size_t count, std::size_t sum) const {
    if (count >= layers_.size()) return true;
    return test_bit(layers_[count], sum);
  }

 private:
  std::vector<Bits> layers_;
};

}  // namespace packing::fast
