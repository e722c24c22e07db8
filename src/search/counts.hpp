// Counts per weight: the unpacked items of a pass with few distinct weights
// as a count of each, answering whether a few of them reach a sum from rows
// of fewest items, for groups whose next item the table path must choose.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "search/parts.hpp"
#include "search/sum_tables.hpp"

namespace packing::fast {

// Entries of the rows of fewest items a pass may build (64 MB).
inline constexpr std::size_t kFewestEntries = std::size_t{1} << 25;

// The unpacked items as counts per weight, for a pass at one target: answers
// whether a few of them add up to a sum, from rows of fewest items built
// once and rebuilt only when packing has made them too loose to decide
// quickly, or, where the rows would not fit, from a fresh count each time.
class CountsOfWeights {
 public:
  // The distinct weights present, increasing; a test mode allows the search
  // through the rows so few steps that the other ways get their turn too.
  CountsOfWeights(std::vector<std::size_t> values, std::size_t target, TableMode mode)
      : values_(std::move(values)), index_(target + 1, 0), counts_(values_.size(), 0) {
    for (std::size_t d = 0; d < values_.size(); ++d) index_[values_[d]] = d;
    // A search that gives up wastes at most a 64th of building all rows.
    steps_ = mode == TableMode::counts_short_search
                 ? values_.size()
                 : std::max(4 * (values_.size() + 16), values_.size() * (target + 1) / 64);
    if (FewestByWeight::fits(values_.size(), target, kFewestEntries))
      rows_.emplace(values_, target);
  }

  // Takes the counts per weight value from `count_of` (items of each weight).
  void set(const std::vector<std::size_t>& count_of) {
    for (std::size_t d = 0; d < values_.size(); ++d) counts_[d] = count_of[values_[d]];
    if (rows_ && !built_) {
      rows_->build(counts_);
      built_ = true;
    }
  }

  void take(std::size_t w) { --counts_[index_[w]]; }

  // The distinct weights present when the counts were set up, increasing.
  [[nodiscard]] const std::vector<std::size_t>& values() const { return values_; }

  // Whether at most `most` of the items add up to sum.
  [[nodiscard]] bool reaches(std::size_t sum, std::size_t most) {
    return answer(sum, most, std::nullopt);
  }

  // The fewest items, at least `least` and at most `most`, that add up to
  // sum; nothing when more are needed or none do.
  [[nodiscard]] std::optional<std::size_t> smallest_group(std::size_t sum, std::size_t least,
                                                          std::size_t most) {
    for (std::size_t m = least; m <= most; ++m) {
      m = std::max(m, at_least(sum));
      if (m > most) break;
      if (reaches(sum, m)) return m;
    }
    return std::nullopt;
  }

  // Whether at most `most` of the items other than one of weight w add up to
  // sum; if so that item is taken.
  [[nodiscard]] bool reaches_without(std::size_t w, std::size_t sum, std::size_t most) {
    const std::size_t d = index_[w];
    --counts_[d];
    if (answer(sum, most, d)) return true;
    ++counts_[d];
    return false;
  }

 private:
  // The total of the `most` heaviest items: the stale rows prove a "no"
  // only at length, while this settles most of the weights a group of
  // heavy items cannot do without.
  [[nodiscard]] std::size_t heaviest_total(std::size_t most) const {
    std::size_t total = 0;
    for (std::size_t d = values_.size(); d-- > 0 && most > 0;) {
      const std::size_t take = std::min(counts_[d], most);
      total += take * values_[d];
      most -= take;
    }
    return total;
  }

  // A bound from below on the fewest items that add up to sum.
  [[nodiscard]] std::size_t at_least(std::size_t sum) const {
    return rows_ ? rows_->at_least(sum) : fewest_items(values_, counts_, sum);
  }

  // `aside` is the weight (index) of an item left out of counts_ only for
  // this question: the rows must be built from a pool that holds it.
  bool answer(std::size_t sum, std::size_t most, std::optional<std::size_t> aside) {
    if (heaviest_total(most) < sum) return false;
    if (!rows_) return fewest_items(values_, counts_, sum) <= most;
    if (const std::optional<bool> found = rows_->reaches(counts_, sum, most, steps_)) return *found;
    // Too many items packed since the rows were built to decide quickly.
    if (aside) ++counts_[*aside];
    rows_->build(counts_);
    if (aside) --counts_[*aside];
    if (const std::optional<bool> found = rows_->reaches(counts_, sum, most, steps_)) return *found;
    return fewest_items(values_, counts_, sum) <= most;
  }

  std::vector<std::size_t> values_;
  std::vector<std::size_t> index_;   // of each weight value in values_
  std::vector<std::size_t> counts_;  // items per weight, by index
  std::optional<FewestByWeight> rows_;
  bool built_ = false;
  std::size_t steps_ = 0;
};

// Up to this many distinct weights the counts decide the next item, and up
// to the second number once a search has run out of steps.
inline constexpr std::size_t kCountsMaxWeights = 8;
inline constexpr std::size_t kCountsAtMostWeights = 64;
// From this group size on, and with this many items per weight on average,
// the counts decide for any number of weights whose rows fit.
inline constexpr std::size_t kCountsFromGroupSize = 8;
inline constexpr std::size_t kCountsCopies = 4;
// With this many items per weight, from groups of three on.
inline constexpr std::size_t kCountsManyCopies = 64;

}  // namespace packing::fast
