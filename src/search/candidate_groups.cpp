// The search over a few candidates: depth first in sweep order, so that
// the first group it meets is the answer, each branch passed over where the
// candidates after it cannot make up what it leaves, and the last two of a
// group looked up among every pair by their sum.
#include "search/candidate_groups.hpp"

#include <algorithm>
#include <cassert>

namespace packing::fast {

void CandidateGroups::assign(std::span<const std::size_t> positions,
                             std::span<const Weight> weights, std::size_t most) {
  assert(positions.size() == weights.size() && positions.size() <= kMostCandidates);
  positions_ = positions;
  weights_ = weights;
  most_ = most;
  // From the last candidate back, their weights kept sorted by insertion.
  const std::size_t m = weights_.size();
  std::array<Sum, kMostCandidates> sorted{};
  for (std::size_t j = m + 1; j-- > 0;) {
    const std::size_t after = m - j;
    lightest_[j][0] = 0;
    heaviest_[j][0] = 0;
    if (j < m) {
      std::size_t at = after - 1;
      for (; at > 0 && sorted[at - 1] > weights_[j]; --at) sorted[at] = sorted[at - 1];
      sorted[at] = weights_[j];
    }
    for (std::size_t r = 1; r <= std::min(after, most); ++r) {
      lightest_[j][r] = lightest_[j][r - 1] + sorted[r - 1];
      heaviest_[j][r] = heaviest_[j][r - 1] + sorted[after - r];
    }
  }
  pairs_from_ = SIZE_MAX;
}

// Chained from the last pair back, so that each chain runs in sweep order.
void CandidateGroups::index_pairs(std::size_t from) {
  pairs_from_ = from;
  const std::size_t m = weights_.size() - from;
  const std::size_t pairs = m * (m - std::min<std::size_t>(m, 1)) / 2;
  pair_bits_ = std::max(1, static_cast<int>(std::bit_width(2 * pairs)));
  std::fill_n(pair_heads_.begin(), std::size_t{1} << pair_bits_, kNoPair);
  auto at = static_cast<std::uint16_t>(pairs);
  for (std::size_t a = weights_.size(); a-- > from;) {
    for (std::size_t b = weights_.size(); --b > a;) {
      const Sum sum = Sum{weights_[a]} + weights_[b];
      std::uint16_t& head = pair_heads_[chain_of(sum)];
      pairs_[--at] = {sum, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), head};
      head = at;
    }
  }
}

bool CandidateGroups::first(std::size_t c, Sum s, std::vector<std::size_t>& into) {
  if (c == 0 || c > weights_.size()) return false;
  assert(c <= most_);
  if (s < lightest_[0][c] || s > heaviest_[0][c]) return false;
  last_two_from_ = c - std::min<std::size_t>(c, 2);
  return pick(0, c, s, into);
}

// The rest of a group: r more candidates from the j-th on adding up to left.
bool CandidateGroups::pick(std::size_t j, std::size_t r, Sum left, std::vector<std::size_t>& into) {
  if (r == 2) return pick_last_two(j, left, into);
  for (std::size_t i = j; i + r <= weights_.size(); ++i) {
    // The r candidates from the i-th on cannot make up `left`: neither
    // can those from any later one, which are fewer.
    if (left < lightest_[i][r] || left > heaviest_[i][r]) break;
    ++branches_;
    const Sum rest = left - weights_[i];
    if (r == 1) {
      if (rest != 0) continue;
      into.push_back(positions_[i]);
      return true;
    }
    if (rest < lightest_[i + 1][r - 1] || rest > heaviest_[i + 1][r - 1]) continue;
    into.push_back(positions_[i]);
    if (r == 3 ? pick_last_two(i + 1, rest, into) : pick(i + 1, r - 1, rest, into)) return true;
    into.pop_back();
  }
  return false;
}

// The last two, where the bounds let left through (each caller checks
// them): the first pair in their chain that adds up to left and starts at
// the j-th candidate or later, which the search trying each first one and
// looking up what it leaves took up to 23 looks for (10^4 items up to
// 10^9 at 2^31 - 1: 38.3 billion instructions against 40.1, and 10^5
// items 76.8 against 78.5; straight from the loop for three, their
// bounds checked once, 37.6 and 76.0). Counted as trying each later
// candidate would be: the branches pace the searches that wait for their
// steps.
bool CandidateGroups::pick_last_two(std::size_t j, Sum left, std::vector<std::size_t>& into) {
  const std::size_t after = weights_.size() - j;
  if (j < pairs_from_) index_pairs(std::min(j, last_two_from_));
  for (std::uint16_t p = pair_heads_[chain_of(left)]; p != kNoPair; p = pairs_[p].next) {
    const Pair& pair = pairs_[p];
    if (pair.sum != left || pair.first < j) continue;
    branches_ += (pair.first - j + 1) * after;
    into.push_back(positions_[pair.first]);
    into.push_back(positions_[pair.second]);
    return true;
  }
  branches_ += after * (after - 1) / 2;
  return false;
}

}  // namespace packing::fast
