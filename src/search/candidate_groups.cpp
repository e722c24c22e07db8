// The search over a few candidates: depth first in sweep order, so that
// the first group it meets is the answer, each branch passed over where the
// candidates after it cannot make up what it leaves, and the last of a
// group looked up by its weight.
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
  for (std::size_t t = 0; t < taken_; ++t) slots_[taken_slots_[t]] = {};
  taken_ = 0;
  for (std::size_t j = 0; j < m; ++j) {
    std::size_t slot = slot_of(weights_[j]);
    while (slots_[slot].end != 0 && slots_[slot].weight != weights_[j])
      slot = (slot + 1) % slots_.size();
    if (slots_[slot].end == 0) taken_slots_[taken_++] = static_cast<std::uint8_t>(slot);
    slots_[slot] = {weights_[j], static_cast<std::uint32_t>(j + 1)};
  }
}

std::size_t CandidateGroups::end_of_weight(Sum w) const {
  if (w < INT32_MIN || w > INT32_MAX) return 0;
  const auto weight = static_cast<Weight>(w);
  for (std::size_t slot = slot_of(weight); slots_[slot].end != 0; slot = (slot + 1) % slots_.size())
    if (slots_[slot].weight == weight) return slots_[slot].end;
  return 0;
}

bool CandidateGroups::first(std::size_t c, Sum s, std::vector<std::size_t>& into) {
  if (c == 0 || c > weights_.size()) return false;
  assert(c <= most_);
  if (s < lightest_[0][c] || s > heaviest_[0][c]) return false;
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
    if (pick(i + 1, r - 1, rest, into)) return true;
    into.pop_back();
  }
  return false;
}

// The last two: for each first one, whether a later candidate weighs what
// it leaves, by the last candidate of that weight, which takes one look
// where trying each later one took up to 23 (10^4 items up to 10^9 at
// 2 * max: 3.8 billion instructions in the search against 5.7 billion).
bool CandidateGroups::pick_last_two(std::size_t j, Sum left, std::vector<std::size_t>& into) {
  for (std::size_t i = j; i + 2 <= weights_.size(); ++i) {
    if (left < lightest_[i][2] || left > heaviest_[i][2]) break;
    ++branches_;
    const Sum rest = left - weights_[i];
    if (rest < lightest_[i + 1][1] || rest > heaviest_[i + 1][1]) continue;
    // Counted as trying each later candidate up to the one found would
    // be: the branches pace the searches that wait for their steps.
    if (end_of_weight(rest) <= i + 1) {
      branches_ += weights_.size() - i - 1;
      continue;
    }
    std::size_t last = i + 1;
    while (weights_[last] != rest) ++last;
    branches_ += last - i;
    into.push_back(positions_[i]);
    into.push_back(positions_[last]);
    return true;
  }
  return false;
}

}  // namespace packing::fast
