// The fallback: the sweep itself, size by size in lexicographic order, as a
// depth-first search that gives up on a branch as soon as the items left
// cannot make up the rest of the target. It handles every input.
#include <algorithm>
#include <utility>

#include "search/parts.hpp"

namespace packing::fast {
namespace {

class Sweep {
 public:
  Sweep(Pool& pool, Sum t) : pool_(pool), t_(t), items_(pool.available()) {}

  void run() {
    for (std::size_t k = 1; k <= unpacked(); ++k) {
      std::size_t top = 0;
      while (find_from(top, k)) {
        pack();
        ++top;
      }
    }
  }

 private:
  [[nodiscard]] Weight weight(std::size_t i) const { return pool_.weights()[items_[i]]; }
  [[nodiscard]] std::size_t unpacked() const {
    return static_cast<std::size_t>(std::count_if(
        items_.begin(), items_.end(), [&](std::size_t i) { return pool_.weights()[i] != 0; }));
  }

  // Bounds on what the unpacked items from i on can add up to, and how many
  // there are: a branch outside them cannot succeed.
  void measure_suffixes() {
    const std::size_t n = items_.size();
    most_.assign(n + 1, 0);
    least_.assign(n + 1, 0);
    count_.assign(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
      const Weight w = weight(i);
      most_[i] = most_[i + 1] + std::max<Sum>(w, 0);
      least_[i] = least_[i + 1] + std::min<Sum>(w, 0);
      count_[i] = count_[i + 1] + (w != 0 ? 1 : 0);
    }
  }

  // The first group in sweep order of k unpacked items whose first item is
  // at index top or later; top is left on that first item.
  bool find_from(std::size_t& top, std::size_t k) {
    measure_suffixes();
    chosen_.clear();
    if (!complete(top, k, t_)) return false;
    top = chosen_.front();
    return true;
  }

  [[nodiscard]] bool fits(std::size_t i, std::size_t m, Sum s) const {
    return count_[i] >= m && s <= most_[i] && s >= least_[i];
  }

  // Extends chosen_ by the first group in sweep order of m unpacked items at
  // index from or later that adds up to s.
  bool complete(std::size_t from, std::size_t m, Sum s) {
    if (m == 0) return s == 0;
    for (std::size_t i = from; i < items_.size(); ++i) {
      if (!fits(i, m, s)) return false;
      if (weight(i) == 0) continue;
      chosen_.push_back(i);
      if (complete(i + 1, m - 1, s - weight(i))) return true;
      chosen_.pop_back();
    }
    return false;
  }

  void pack() {
    std::vector<std::size_t> items;
    for (const std::size_t i : chosen_) items.push_back(items_[i]);
    pool_.pack(std::move(items), t_);
  }

  Pool& pool_;
  Sum t_;
  std::vector<std::size_t> items_;  // available at the start of the pass
  std::vector<Sum> most_;
  std::vector<Sum> least_;
  std::vector<std::size_t> count_;
  std::vector<std::size_t> chosen_;
};

}  // namespace

void fallback_pass(Pool& pool, Sum t) { Sweep(pool, t).run(); }

std::optional<Sum> fallback_next_target(const Pool& pool, Sum bound) {
  const Sum next = std::min(bound, pool.positive_total());
  if (next <= 0) return std::nullopt;
  return next;
}

}  // namespace packing::fast
