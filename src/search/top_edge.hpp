// Groups near the top of what their size can reach: when the target lies
// close to the sum of the k heaviest items, only items close to the heaviest
// can take part, and measured from the heaviest of them the group's weights
// add up to a small sum, which tables over sums settle outright.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "search/bitsets.hpp"
#include "search/search.hpp"

namespace packing::fast {

// For the candidates of one size k (positions increasing, and their
// weights), the sums that exactly c of the candidates from the j-th on
// reach, each weight w taken as heaviest + 1 - w: a group of k candidates
// adds up to t exactly where those add up to k * (heaviest + 1) - t.
class TopEdgeTables {
 public:
  // Words of tables a build may take (64 MB).
  static constexpr std::size_t kMostWords = std::size_t{1} << 23;

  // Builds the tables, or leaves them unbuilt (built() false) where the
  // sums measured from the heaviest would not fit.
  TopEdgeTables(std::span<const Weight> weights, std::size_t k, Sum t) : k_(k) {
    if (weights.empty() || k == 0) return;
    const Weight heaviest = *std::max_element(weights.begin(), weights.end());
    const Sum target = static_cast<Sum>(k) * (Sum{heaviest} + 1) - t;
    if (target < 0) return;
    const std::size_t words = static_cast<std::size_t>(target) / 64 + 1;
    if ((weights.size() + 1) * (k + 1) > kMostWords / words) return;
    target_ = static_cast<std::size_t>(target);
    words_ = words;
    shifted_.reserve(weights.size());
    for (const Weight w : weights) shifted_.push_back(static_cast<Sum>(heaviest) + 1 - w);
    build();
  }

  [[nodiscard]] bool built() const { return words_ != 0; }

  // The first group of k candidates, in sweep order, as indices into the
  // candidates; nothing when none adds up to the target.
  [[nodiscard]] std::optional<std::vector<std::size_t>> first() const {
    if (!test_bit(row(0, k_), target_)) return std::nullopt;
    std::vector<std::size_t> group;
    std::size_t need = target_;
    for (std::size_t j = 0; group.size() < k_; ++j) {
      const std::size_t left = k_ - group.size();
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
        if (c > 0 && w <= target_) or_shifted(out, row(j + 1, c - 1), words_, w);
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
  std::size_t target_ = 0;
  std::size_t words_ = 0;
  std::vector<Sum> shifted_;
  std::vector<std::uint64_t> tables_;  // by candidate, then count, then sum
};

}  // namespace packing::fast
