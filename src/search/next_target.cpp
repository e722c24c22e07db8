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
// most bound: a branch and bound that stops at the first exact hit and
// settles sparse stores, where few groups fit under the bound, in few
// steps. It gives up after a number of steps: on a dense store the bound
// itself is then the likely answer, and the pass there finds out.
class LargestTotal {
 public:
  LargestTotal(std::vector<Sum> magnitudes, Sum bound, std::size_t steps)
      : values_(std::move(magnitudes)),
        rest_(values_.size() + 1, 0),
        bound_(bound),
        steps_left_(steps) {
    for (std::size_t i = values_.size(); i-- > 0;) rest_[i] = rest_[i + 1] + values_[i];
    best_ = largest_pair_or_single();
    search(0, 0);
  }
  // The largest total, or nothing when the search gave up.
  [[nodiscard]] std::optional<Sum> best() const {
    if (steps_left_ == 0 && best_ < bound_) return std::nullopt;
    return best_;
  }

 private:
  void search(std::size_t i, Sum sum) {
    best_ = std::max(best_, sum);
    if (sum + rest_[i] <= bound_) {
      best_ = std::max(best_, sum + rest_[i]);
      return;
    }
    // No magnitude fits a room smaller than the lightest: a store whose
    // items left are all heavier than half the bound ends every branch
    // here, one step past its first item.
    const Sum room = bound_ - sum;
    if (room < values_.back()) return;
    // The room left may be exactly one of the magnitudes still to come,
    // which on a dense store it soon is.
    // Magnitudes larger than the room left are passed over at once.
    i = static_cast<std::size_t>(std::lower_bound(values_.begin() + static_cast<std::ptrdiff_t>(i),
                                                  values_.end(), room, std::greater<>()) -
                                 values_.begin());
    if (i < values_.size() && values_[i] == room) {
      best_ = bound_;
      return;
    }
    // The next magnitude taken: of equal ones only the first, as any other
    // copy leads to the same totals (taking several copies is taking the
    // first ones one after another).
    while (i < values_.size() && best_ < bound_ && steps_left_ > 0) {
      --steps_left_;
      if (sum + rest_[i] <= best_) return;
      search(i + 1, sum + values_[i]);
      const Sum taken = values_[i];
      while (++i < values_.size() && values_[i] == taken) {
      }
    }
  }

  // The largest total of one or two magnitudes at most bound, by one walk
  // from both ends: a start that prunes most branches at once.
  [[nodiscard]] Sum largest_pair_or_single() const {
    Sum best = 0;
    // The first index whose magnitude fits beside the current one; it only
    // moves towards the heavy end as the current one gets lighter.
    std::size_t fits = values_.size();
    for (std::size_t one = 0; one < values_.size(); ++one) {
      if (values_[one] > bound_) continue;
      best = std::max(best, values_[one]);
      while (fits > 0 && values_[one] + values_[fits - 1] <= bound_) --fits;
      const std::size_t partner = std::max(fits, one + 1);
      if (partner < values_.size()) best = std::max(best, values_[one] + values_[partner]);
    }
    return best;
  }

  std::vector<Sum> values_;
  std::vector<Sum> rest_;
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
