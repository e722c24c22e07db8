// Groups near the top of what their size can reach: when the target lies
// close to the sum of the k heaviest items, only items close to the heaviest
// can take part, and measured from the heaviest of them the group's weights
// add up to a small sum, which tables over sums settle outright.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "search/bitsets.hpp"
#include "search/search.hpp"

namespace packing::fast {

// For candidates (positions increasing, and their weights), the sums that
// exactly c of the candidates from the j-th on reach, each weight w taken
// as heaviest + 1 - w: a group of c candidates adds up to s exactly where
// those add up to c * (heaviest + 1) - s. Built for counts up to `most`,
// down to a least sum of `most` candidates, it settles every group of up
// to that many candidates from any of them on whose sum, so measured, is
// no larger than that least sum's.
class TopEdgeTables {
 public:
  // Words of tables a build may take (64 MB).
  static constexpr std::size_t kMostWords = std::size_t{1} << 23;

  // The tables for groups of up to `most` candidates adding up to `least`
  // or more; unbuilt (built() false) where they would take more than
  // most_words, or the least sum measured from the heaviest is larger than
  // most_reach.
  TopEdgeTables(std::span<const Weight> weights, std::size_t most, Sum least,
                std::size_t most_words = kMostWords,
                Sum most_reach = std::numeric_limits<Sum>::max())
      : k_(most) {
    if (!fit(weights, most, least, most_words, most_reach)) return;
    heaviest_ = *std::max_element(weights.begin(), weights.end());
    const Sum reach = reach_for(weights, most, least);
    reach_ = static_cast<std::size_t>(reach);
    words_ = reach_ / 64 + 1;
    shifted_.reserve(weights.size());
    for (const Weight w : weights) shifted_.push_back(static_cast<Sum>(heaviest_) + 1 - w);
    build();
  }

  // Whether the tables for these candidates would be built: what the
  // constructor asks before it builds them.
  [[nodiscard]] static bool fit(std::span<const Weight> weights, std::size_t most, Sum least,
                                std::size_t most_words = kMostWords,
                                Sum most_reach = std::numeric_limits<Sum>::max()) {
    if (weights.empty() || most == 0) return false;
    const Sum reach = reach_for(weights, most, least);
    return reach >= 0 && reach <= most_reach &&
           words_for(weights.size(), most, reach) <= most_words;
  }

  // The words the tables for groups of up to `most` of n candidates take
  // where their sums measured from the heaviest reach up to `reach` (at
  // least 0); SIZE_MAX where that is more than a size_t holds.
  [[nodiscard]] static std::size_t words_for(std::size_t n, std::size_t most, Sum reach) {
    const std::size_t row = static_cast<std::size_t>(reach) / 64 + 1;
    const std::size_t rows = (n + 1) * (most + 1);
    return rows > SIZE_MAX / row ? SIZE_MAX : rows * row;
  }
  // The sum of `most` candidates of the given weights adding up to least,
  // measured from the heaviest: how far the tables must reach.
  [[nodiscard]] static Sum reach_for(std::span<const Weight> weights, std::size_t most, Sum least) {
    const Weight heaviest = *std::max_element(weights.begin(), weights.end());
    return static_cast<Sum>(most) * (Sum{heaviest} + 1) - least;
  }

  [[nodiscard]] bool built() const { return words_ != 0; }
  // The words the tables take: what building them cost.
  [[nodiscard]] std::size_t words() const { return shifted_.size() * (k_ + 1) * words_; }

  // Whether the tables settle groups of c candidates adding up to s.
  [[nodiscard]] bool settle(std::size_t c, Sum s) const {
    return built() && c <= k_ && measured(c, s) <= static_cast<Sum>(reach_);
  }

  // The first group of c candidates from the j-th on adding up to s, in
  // sweep order, as indices into the candidates, where the tables settle
  // it; nothing when none does.
  [[nodiscard]] std::optional<std::vector<std::size_t>> first(std::size_t j, std::size_t c,
                                                              Sum s) const {
    const Sum target = measured(c, s);
    if (target < 0 || !test_bit(row(j, c), static_cast<std::size_t>(target))) return std::nullopt;
    std::vector<std::size_t> group;
    auto need = static_cast<std::size_t>(target);
    for (; group.size() < c; ++j) {
      const std::size_t left = c - group.size();
      const Sum w = shifted_[j];
      if (static_cast<std::size_t>(w) <= need &&
          test_bit(row(j + 1, left - 1), need - static_cast<std::size_t>(w))) {
        group.push_back(j);
        need -= static_cast<std::size_t>(w);
      }
    }
    return group;
  }

 private:
  // A sum of c candidates measured from the heaviest weight.
  [[nodiscard]] Sum measured(std::size_t c, Sum s) const {
    return static_cast<Sum>(c) * (Sum{heaviest_} + 1) - s;
  }

  // Rows from the last candidate back: c candidates from j on reach s where
  // c from j + 1 on do, or c - 1 from j + 1 on reach s minus j's weight.
  void build() {
    const std::size_t n = shifted_.size();
    tables_.assign((n + 1) * (k_ + 1) * words_, 0);
    tables_[index(n, 0)] = 1;  // no candidate, no weight
    for (std::size_t j = n; j-- > 0;) {
      const auto w = static_cast<std::size_t>(shifted_[j]);
      for (std::size_t c = 0; c <= std::min(k_, n - j); ++c) {
        std::uint64_t* out = &tables_[index(j, c)];
        const std::uint64_t* without = row(j + 1, c);
        std::copy(without, without + words_, out);
        if (c > 0 && w <= reach_) or_shifted(out, row(j + 1, c - 1), words_, w);
      }
    }
  }

  [[nodiscard]] std::size_t index(std::size_t j, std::size_t c) const {
    return (j * (k_ + 1) + c) * words_;
  }
  [[nodiscard]] const std::uint64_t* row(std::size_t j, std::size_t c) const {
    return &tables_[index(j, c)];
  }

  std::size_t k_ = 0;
  Weight heaviest_ = 0;
  std::size_t reach_ = 0;
  std::size_t words_ = 0;
  std::vector<Sum> shifted_;
  std::vector<std::uint64_t> tables_;  // by candidate, then count, then sum
};

}  // namespace packing::fast
