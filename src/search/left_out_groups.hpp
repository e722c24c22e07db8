// Groups that take all but a few of their candidates: deep in the search
// for a large group, the items heavy enough to complete a branch are often
// barely more than the items it still needs, and the branch is settled by
// the few it leaves out rather than by the many it takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "search/search.hpp"

namespace packing::fast {

class LeftOutGroups {
 public:
  // The most candidates a group may leave out: each more settles more
  // branches for more branches of its own (10^5 items up to 10^9 at
  // 2 * max, two runs each: the sizes of 11 items and more 2.8 s with
  // eight, 3.4 and 4.3 s with six, 3.4 and 5.4 s with three, 3.0 and 3.8 s
  // with ten).
  static constexpr std::size_t kMostLeftOut = 8;

  // The first group in sweep order of c of the candidates (positions
  // increasing, weights theirs) adding up to s, where it leaves out at
  // most kMostLeftOut of them: its positions appended to `into`, or false
  // where there is none.
  bool first(std::span<const std::size_t> positions, std::span<const Weight> weights, std::size_t c,
             Sum s, std::vector<std::size_t>& into);
  // The branches the searches so far have tried.
  [[nodiscard]] std::size_t branches() const { return branches_; }

 private:
  void bound(std::span<const Weight> weights, std::size_t left_out);
  [[nodiscard]] bool may_reach(std::size_t j, std::size_t r, Sum sum) const;
  bool pick(std::span<const Weight> weights, std::size_t j, std::size_t r, Sum sum);
  bool pick_last(std::span<const Weight> weights, std::size_t j, Sum sum);
  [[nodiscard]] bool known_to_fail(std::size_t j, std::size_t r, Sum sum) const;
  void note_failure(std::size_t j, std::size_t r, Sum sum);

  // A branch that fails, by its first candidate, its count and its sum,
  // fails wherever it comes back: over candidates of a few weights each,
  // the same branches come back by many ways (56 candidates, five of 180
  // and the rest of 1: 2.7 s for one pass, 0.06 s so). Noted only once a
  // search has taken kBranchesBeforeNoting branches, and only for two or
  // more left to leave out, as in short searches the notes cost more than
  // they spare (10^5 items up to 10^9 at 2^31 - 1, on one processor under
  // cachegrind: 73.2 billion instructions without notes, 73.5 so; 74.0
  // with notes for the last one too, 74.4 from 4096 branches on, 83.9
  // from 256).
  static constexpr std::size_t kBranchesBeforeNoting = 65536;
  struct Branch {
    std::size_t j_and_r;
    Sum sum;
    bool operator==(const Branch&) const = default;
  };
  [[nodiscard]] static Branch branch(std::size_t j, std::size_t r, Sum sum) {
    return {j * (kMostLeftOut + 1) + r, sum};
  }
  struct BranchHash {
    std::size_t operator()(const Branch& b) const {
      return static_cast<std::size_t>(
          (static_cast<std::uint64_t>(b.j_and_r) * 0x9E3779B97F4A7C15ULL) ^
          static_cast<std::uint64_t>(b.sum));
    }
  };
  std::unordered_set<Branch, BranchHash> failed_;
  std::size_t branches_at_start_ = 0;

  // The sums of the r lightest and the r heaviest candidates from the j-th
  // on, for r up to the count left out, at [j * (left_out + 1) + r].
  std::vector<Sum> lightest_;
  std::vector<Sum> heaviest_;
  std::size_t row_ = 1;  // left_out + 1
  // Room for bound(): the lightest (increasing) and heaviest (decreasing)
  // so far, kept from search to search rather than allocated for each.
  std::vector<Weight> light_;
  std::vector<Weight> heavy_;
  std::vector<std::size_t> left_out_;
  std::size_t branches_ = 0;
};

}  // namespace packing::fast
