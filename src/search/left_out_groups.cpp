// The search over what a group leaves out: of two groups of the same
// candidates, the one first in sweep order is the one whose left-out
// candidates come last, so the left-out ones are chosen from the last
// candidate back, each branch passed over where the candidates after it
// cannot make up the rest.
#include "search/left_out_groups.hpp"

#include <algorithm>
#include <numeric>

namespace packing::fast {

bool LeftOutGroups::first(std::span<const std::size_t> positions, std::span<const Weight> weights,
                          std::size_t c, Sum s, std::vector<std::size_t>& into) {
  const std::size_t m = weights.size();
  if (c > m || m - c > kMostLeftOut) return false;
  const std::size_t left_out = m - c;
  const Sum rest = std::accumulate(weights.begin(), weights.end(), Sum{0}) - s;
  bound(weights, left_out);
  left_out_.clear();
  if (!failed_.empty()) failed_.clear();
  branches_at_start_ = branches_;
  if (!may_reach(0, left_out, rest) || !pick(weights, 0, left_out, rest)) return false;
  auto out = left_out_.begin();
  for (std::size_t j = 0; j < m; ++j) {
    if (out != left_out_.end() && *out == j) {
      ++out;
      continue;
    }
    into.push_back(positions[j]);
  }
  return true;
}

// From the last candidate back, the left_out lightest and heaviest so far,
// kept sorted by insertion.
void LeftOutGroups::bound(std::span<const Weight> weights, std::size_t left_out) {
  const std::size_t m = weights.size();
  row_ = left_out + 1;
  lightest_.assign((m + 1) * row_, 0);
  heaviest_.assign((m + 1) * row_, 0);
  std::vector<Weight>& light = light_;
  std::vector<Weight>& heavy = heavy_;
  light.clear();
  heavy.clear();
  for (std::size_t j = m; j-- > 0;) {
    const Weight w = weights[j];
    light.insert(std::upper_bound(light.begin(), light.end(), w), w);
    heavy.insert(std::upper_bound(heavy.begin(), heavy.end(), w, std::greater<>()), w);
    if (light.size() > left_out) {
      light.pop_back();
      heavy.pop_back();
    }
    for (std::size_t r = 1; r <= light.size(); ++r) {
      lightest_[j * row_ + r] = lightest_[j * row_ + r - 1] + light[r - 1];
      heaviest_[j * row_ + r] = heaviest_[j * row_ + r - 1] + heavy[r - 1];
    }
  }
}

bool LeftOutGroups::may_reach(std::size_t j, std::size_t r, Sum sum) const {
  return lightest_[j * row_ + r] <= sum && sum <= heaviest_[j * row_ + r];
}

// r more candidates to leave out, from the j-th on, adding up to sum: the
// latest one first.
bool LeftOutGroups::pick(std::span<const Weight> weights, std::size_t j, std::size_t r, Sum sum) {
  if (r == 0) return sum == 0;
  if (r == 1) return pick_last(weights, j, sum);
  if (known_to_fail(j, r, sum)) return false;
  for (std::size_t i = weights.size() - r + 1; i-- > j;) {
    ++branches_;
    const Sum rest = sum - weights[i];
    if (!may_reach(i + 1, r - 1, rest)) continue;
    left_out_.push_back(i);
    if (pick(weights, i + 1, r - 1, rest)) return true;
    left_out_.pop_back();
  }
  note_failure(j, r, sum);
  return false;
}

// The last one to leave out: the latest candidate from the j-th on whose
// weight is what is left. Not noted: a look at each candidate, about what
// a note would cost.
bool LeftOutGroups::pick_last(std::span<const Weight> weights, std::size_t j, Sum sum) {
  for (std::size_t i = weights.size(); i-- > j;) {
    ++branches_;
    if (weights[i] != sum) continue;
    left_out_.push_back(i);
    return true;
  }
  return false;
}

bool LeftOutGroups::known_to_fail(std::size_t j, std::size_t r, Sum sum) const {
  return !failed_.empty() && failed_.contains(branch(j, r, sum));
}

void LeftOutGroups::note_failure(std::size_t j, std::size_t r, Sum sum) {
  if (branches_ - branches_at_start_ >= kBranchesBeforeNoting) failed_.insert(branch(j, r, sum));
}

}  // namespace packing::fast
