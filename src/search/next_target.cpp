// The fallback's next target: the largest sum some group of the unpacked
// items reaches at or below a bound, by a branch and bound over the items'
// magnitudes, or the bound itself where that search gives up.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "search/parts.hpp"

namespace packing::fast {
namespace {

// The largest total of some of the magnitudes (sorted, heaviest first) at
// most bound: a branch and bound that stops at the first exact hit. Each
// branch carries the counts of magnitudes it may still take, and keeps only
// those whose lightest total still fits and whose heaviest total from there
// on still beats the best so far: once the best is close to the bound most
// branches fall short of it at once, for every count. (Bounded by the total
// of every magnitude left instead, the search for 10^4 items up to 10^9 at
// q = max took six times the steps.) It gives up after a number of steps:
// on a dense store the bound itself is then the likely answer, and the pass
// there finds out.
class LargestTotal {
 public:
  LargestTotal(std::vector<Sum> magnitudes, Sum bound, std::size_t steps)
      : values_(std::move(magnitudes)),
        prefix_(values_.size() + 1, 0),
        bound_(bound),
        steps_left_(steps) {
    for (std::size_t i = 0; i < values_.size(); ++i) prefix_[i + 1] = prefix_[i] + values_[i];
    search(0, 0, {.fewest = 0, .most = values_.size()});
  }
  // The largest total, or nothing when the search gave up.
  [[nodiscard]] std::optional<Sum> best() const {
    if (steps_left_ == 0 && best_ < bound_) return std::nullopt;
    return best_;
  }

 private:
  // How many more magnitudes a branch may take.
  struct Counts {
    std::size_t fewest;
    std::size_t most;
  };

  // Raises best_ to the largest total above it and at most bound of sum
  // and some magnitudes from position i on, as many as counts allow.
  void search(std::size_t i, Sum sum, Counts counts) {
    if (counts.fewest == 0) {
      best_ = std::max(best_, sum);
      counts.fewest = 1;
    }
    if (counts.most < counts.fewest || best_ == bound_ || steps_left_ == 0) return;
    const Sum room = bound_ - sum;
    if (counts.most == 1) {
      --steps_left_;
      const std::size_t fits = first_at_most(i, room);
      if (fits < values_.size()) best_ = std::max(best_, sum + values_[fits]);
      return;
    }
    // The counts from p on, p first: the most whose lightest total fits,
    // and the fewest whose heaviest beats the best. Each next magnitude is
    // lighter, so both only grow with p, as the best does.
    Counts taken = {.fewest = counts.fewest, .most = counts.fewest};
    for (std::size_t p = first_at_most(i, room - lightest(counts.fewest - 1));
         p < values_.size() && best_ < bound_ && steps_left_ > 0; ++p) {
      --steps_left_;
      const std::size_t cap = std::min(counts.most, values_.size() - p);
      // No later magnitude leads any higher.
      if (cap < counts.fewest || sum + heaviest_from(p, cap) <= best_) return;
      while (taken.most < cap && lightest(taken.most) <= room - values_[p]) ++taken.most;
      taken.most = std::min(taken.most, cap);
      while (taken.fewest <= taken.most && sum + heaviest_from(p, taken.fewest) <= best_)
        ++taken.fewest;
      if (taken.fewest <= taken.most)
        search(p + 1, sum + values_[p], {.fewest = taken.fewest - 1, .most = taken.most - 1});
      // Of equal magnitudes only the first leads anywhere new: any other
      // copy reaches a subset of the same totals.
      while (p + 1 < values_.size() && values_[p + 1] == values_[p]) ++p;
    }
  }

  // The first position from i on of a magnitude at most room.
  [[nodiscard]] std::size_t first_at_most(std::size_t i, Sum room) const {
    return static_cast<std::size_t>(
        std::lower_bound(values_.begin() + static_cast<std::ptrdiff_t>(i), values_.end(), room,
                         std::greater<>()) -
        values_.begin());
  }
  // The total of the c magnitudes from position p on, the heaviest there.
  [[nodiscard]] Sum heaviest_from(std::size_t p, std::size_t c) const {
    return prefix_[p + c] - prefix_[p];
  }
  // The total of the c lightest magnitudes, the last ones.
  [[nodiscard]] Sum lightest(std::size_t c) const {
    return prefix_.back() - prefix_[values_.size() - c];
  }

  std::vector<Sum> values_;
  std::vector<Sum> prefix_;  // totals of the first magnitudes
  Sum bound_;
  std::size_t steps_left_;
  Sum best_ = 0;
};

// Steps the next target's search may take beyond those of the last pass,
// which a pass at a target no group reaches would likely take again.
inline constexpr std::size_t kTargetSteps = 256;

}  // namespace

// A group of the items is the negative items left out plus a set of
// magnitudes: its sum is the negative total plus that set's total. So the
// largest sum at most bound comes from the largest total of magnitudes at
// most bound minus the negative total.
std::optional<Sum> fallback_next_target(const Pool& pool, Sum bound, std::size_t effort) {
  if (effort == 0) return bound > 0 ? std::optional<Sum>(bound) : std::nullopt;
  // The magnitudes, largest first: the negative weights from the most
  // negative and the positive ones from the heaviest, merged.
  Sum negative_total = 0;
  std::vector<Sum> negatives;
  std::vector<Sum> positives;
  const std::vector<std::size_t>& by_weight = pool.available_by_weight();
  for (const std::size_t i : by_weight) {
    const Weight w = pool.weights()[i];
    if (w < 0) {
      negative_total += w;
      negatives.push_back(-Sum{w});
    }
  }
  for (auto it = by_weight.rbegin(); it != by_weight.rend() && pool.weights()[*it] > 0; ++it)
    positives.push_back(pool.weights()[*it]);
  std::vector<Sum> magnitudes(negatives.size() + positives.size());
  std::merge(negatives.begin(), negatives.end(), positives.begin(), positives.end(),
             magnitudes.begin(), std::greater<>());
  const std::size_t base = kTargetSteps + pool.last_pass_steps();
  const std::size_t steps = effort > SIZE_MAX / base ? SIZE_MAX : base * effort;
  // A pass at a target no group reaches finds nothing, as every pass the
  // jump leaves out would: when the search gives up, bound is as good a
  // next target as any.
  const LargestTotal largest(std::move(magnitudes), bound - negative_total, steps);
  const Sum next = negative_total + largest.best().value_or(bound - negative_total);
  if (next <= 0) return std::nullopt;
  return next;
}

}  // namespace packing::fast
