// Meet in the middle: every group of the left and of the right half of the
// available items (for a few dozen items of positive weights, only those
// up to the target), sorted by sum, so that a pass needs one linear walk
// over both lists per rucksack however large the weights are.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <span>

#include <utility>

#include "search/parts.hpp"

namespace packing::fast {
namespace {

// One group of a half. Bit (h-1-j) stands for the half's j-th item, so of
// two groups of one size the larger mask comes first in the sweep.
struct Group {
  Sum sum;
  std::uint32_t mask;
  std::uint32_t size;
};

// Counts the groups of the weights (increasing, positive) from `from` on
// that fit into room onto count, until it passes cap: one step a group.
void count_groups(std::span<const Weight> increasing, std::size_t from, Sum room, std::size_t cap,
                  std::size_t& count) {
  for (std::size_t j = from; j < increasing.size() && increasing[j] <= room && count <= cap; ++j) {
    ++count;
    count_groups(increasing, j + 1, room - increasing[j], cap, count);
  }
}

// Every group of the given items, sorted by sum, or with a bound (weights
// positive) only those adding up to at most it. Built by merging the groups
// without each item with those with it, which keeps the list sorted; within
// the bound, an item's groups are a stretch from the lightest of the list.
std::vector<Group> merged_groups(const std::vector<Weight>& weights,
                                 std::span<const std::size_t> items, std::optional<Sum> most) {
  const std::size_t h = items.size();
  std::vector<Group> groups{{0, 0, 0}};
  std::vector<Group> with_item;
  std::vector<Group> merged;
  for (std::size_t j = 0; j < h; ++j) {
    const Weight w = weights[items[j]];
    const std::uint32_t bit = std::uint32_t{1} << (h - 1 - j);
    const auto fits_end =
        most ? std::upper_bound(groups.begin(), groups.end(), *most - w,
                                [](Sum room, const Group& g) { return room < g.sum; })
             : groups.end();
    with_item.resize(static_cast<std::size_t>(fits_end - groups.begin()));
    std::transform(groups.begin(), fits_end, with_item.begin(), [&](const Group& g) {
      return Group{g.sum + w, g.mask | bit, g.size + 1};
    });
    merged.resize(groups.size() + with_item.size());
    std::merge(groups.begin(), groups.end(), with_item.begin(), with_item.end(), merged.begin(),
               [](const Group& a, const Group& b) { return a.sum < b.sum; });
    groups.swap(merged);
  }
  return groups;
}

std::vector<Group> all_groups(const std::vector<Weight>& weights,
                              std::span<const std::size_t> items) {
  return merged_groups(weights, items, std::nullopt);
}

// Every group of the given items (weights positive) adding up to at most
// `most`, sorted by sum; nothing where they are more than `cap`, which a
// count finds out first: the build copies its list once an item, the
// count looks at each group once.
std::optional<std::vector<Group>> groups_up_to(const std::vector<Weight>& weights,
                                               std::span<const std::size_t> items, Sum most,
                                               std::size_t cap) {
  std::vector<Weight> increasing;
  increasing.reserve(items.size());
  for (const std::size_t i : items) increasing.push_back(weights[i]);
  std::sort(increasing.begin(), increasing.end());
  std::size_t count = 1;  // the empty group
  count_groups(increasing, 0, most, cap, count);
  if (count > cap) return std::nullopt;
  return merged_groups(weights, items, most);
}

// The groups of one half, and where each distinct sum starts. Within a sum
// the groups run by size, and within a size in sweep order.
class Half {
 public:
  Half(const std::vector<Weight>& weights, std::span<const std::size_t> items)
      : Half(items, all_groups(weights, items)) {}
  Half(std::span<const std::size_t> items, std::vector<Group> groups)
      : items_(items.begin(), items.end()), groups_(std::move(groups)) {
    index_runs();
    for (std::size_t r = 0; r + 1 < run_begin_.size(); ++r) sort_run(r);
  }

  // Drops the groups holding any of the given items (pool indices), for
  // the next rucksack of a pass: the rest keeps its order, by sum and
  // within a sum by size and sweep order, at the cost of one look at each
  // group rather than a build.
  void drop_groups_with(std::span<const std::size_t> packed) {
    const std::size_t h = items_.size();
    std::uint32_t mask = 0;
    for (const std::size_t item : packed) {
      const auto at = std::lower_bound(items_.begin(), items_.end(), item);
      if (at != items_.end() && *at == item)
        mask |= std::uint32_t{1} << (h - 1 - static_cast<std::size_t>(at - items_.begin()));
    }
    if (mask == 0) return;
    std::erase_if(groups_, [mask](const Group& g) { return (g.mask & mask) != 0; });
    index_runs();
  }

  [[nodiscard]] const std::vector<Group>& groups() const { return groups_; }
  [[nodiscard]] std::size_t runs() const { return run_begin_.size() - 1; }
  [[nodiscard]] Sum run_sum(std::size_t r) const { return groups_[run_begin_[r]].sum; }
  [[nodiscard]] std::uint32_t run_min_size(std::size_t r) const {
    return groups_[run_begin_[r]].size;
  }
  // The first group in sweep order of sum run_sum(r) and the given size.
  [[nodiscard]] const Group& first_of_size(std::size_t r, std::uint32_t size) const {
    std::size_t i = run_begin_[r];
    while (groups_[i].size != size) ++i;
    return groups_[i];
  }
  void add_items(std::uint32_t mask, std::vector<std::size_t>& out) const {
    const std::size_t h = items_.size();
    for (std::size_t j = 0; j < h; ++j)
      if (((mask >> (h - 1 - j)) & 1U) != 0) out.push_back(items_[j]);
  }

 private:
  void index_runs() {
    run_begin_.clear();
    for (std::size_t i = 0; i < groups_.size(); ++i)
      if (i == 0 || groups_[i].sum != groups_[i - 1].sum) run_begin_.push_back(i);
    run_begin_.push_back(groups_.size());
  }
  void sort_run(std::size_t r) {
    std::sort(groups_.begin() + static_cast<std::ptrdiff_t>(run_begin_[r]),
              groups_.begin() + static_cast<std::ptrdiff_t>(run_begin_[r + 1]),
              [](const Group& a, const Group& b) {
                return a.size != b.size ? a.size < b.size : a.mask > b.mask;
              });
  }

  std::vector<std::size_t> items_;
  std::vector<Group> groups_;
  std::vector<std::size_t> run_begin_;
};

// Both halves: the left one holds the lower item numbers, so a left mask
// decides the sweep order before any right mask does.
struct Halves {
  explicit Halves(const Pool& pool) : Halves(pool.weights(), pool.available()) {}
  Halves(const std::vector<Weight>& weights, const std::vector<std::size_t>& items)
      : left(weights, std::span(items).first(items.size() / 2)),
        right(weights, std::span(items).subspan(items.size() / 2)) {}
  Halves(Half l, Half r) : left(std::move(l)), right(std::move(r)) {}

  // Only the groups of each half adding up to at most `most` (weights
  // positive), which are all a pass at most or the search for the largest
  // sum up to it needs; nothing where a half has more than `cap`.
  static std::optional<Halves> up_to(const Pool& pool, Sum most, std::size_t cap) {
    const std::span<const std::size_t> items = pool.available();
    const std::span<const std::size_t> left = items.first(items.size() / 2);
    const std::span<const std::size_t> right = items.subspan(items.size() / 2);
    std::optional<std::vector<Group>> left_groups = groups_up_to(pool.weights(), left, most, cap);
    if (!left_groups) return std::nullopt;
    std::optional<std::vector<Group>> right_groups = groups_up_to(pool.weights(), right, most, cap);
    if (!right_groups) return std::nullopt;
    return Halves(Half(left, std::move(*left_groups)), Half(right, std::move(*right_groups)));
  }

  [[nodiscard]] std::size_t groups() const { return left.groups().size() + right.groups().size(); }

  Half left;
  Half right;
};

// Calls visit(left group, right run) for every left group that has right
// partners making up exactly `target`, walking both sorted lists once.
template <typename Visit>
void for_each_pairing(const Halves& halves, Sum target, Visit visit) {
  std::size_t r = halves.right.runs();
  for (const Group& g : halves.left.groups()) {
    const Sum need = target - g.sum;
    while (r > 0 && halves.right.run_sum(r - 1) > need) --r;
    if (r == 0) return;
    if (halves.right.run_sum(r - 1) == need) visit(g, r - 1);
  }
}

// The rucksack the sweep finds next at target t: the smallest size first,
// then the first group in sweep order. Empty when no group makes up t.
std::optional<std::vector<std::size_t>> next_rucksack(const Halves& halves, Sum t) {
  std::uint32_t best_size = UINT32_MAX;
  const Group* best_left = nullptr;
  std::size_t best_run = 0;
  for_each_pairing(halves, t, [&](const Group& g, std::size_t run) {
    const std::uint32_t size = g.size + halves.right.run_min_size(run);
    if (size < best_size || (size == best_size && g.mask > best_left->mask)) {
      best_size = size;
      best_left = &g;
      best_run = run;
    }
  });
  if (best_left == nullptr) return std::nullopt;
  const Group& right = halves.right.first_of_size(best_run, best_size - best_left->size);
  std::vector<std::size_t> items;
  halves.left.add_items(best_left->mask, items);
  halves.right.add_items(right.mask, items);
  return items;
}

// Up to this many items every group is tried directly, with no halves to
// allocate: a pass over a handful of items then costs what the sweep costs.
inline constexpr std::size_t kDirectItems = 12;

// The sums of every group of the items; bit b of a group stands for item
// items[n-1-b], so of two groups of one size the larger comes first.
class DirectGroups {
 public:
  explicit DirectGroups(const Pool& pool) : items_(pool.available()) {
    const std::size_t n = items_.size();
    sums_[0] = 0;
    for (std::uint32_t mask = 1; mask < (std::uint32_t{1} << n); ++mask) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(mask));
      sums_[mask] = sums_[mask & (mask - 1)] + pool.weights()[items_[n - 1 - bit]];
    }
  }

  [[nodiscard]] std::optional<std::vector<std::size_t>> next_rucksack(Sum t) const {
    std::uint32_t best = 0;
    int best_size = INT32_MAX;
    for (std::uint32_t mask = 1; mask < groups(); ++mask) {
      if (sums_[mask] != t) continue;
      const int size = std::popcount(mask);
      if (size < best_size || (size == best_size && mask > best)) {
        best = mask;
        best_size = size;
      }
    }
    if (best == 0) return std::nullopt;
    std::vector<std::size_t> items;
    const std::size_t n = items_.size();
    for (std::size_t j = 0; j < n; ++j)
      if (((best >> (n - 1 - j)) & 1U) != 0) items.push_back(items_[j]);
    return items;
  }

  [[nodiscard]] std::optional<Sum> largest_reachable(Sum bound) const {
    std::optional<Sum> best;
    for (std::uint32_t mask = 1; mask < groups(); ++mask)
      if (sums_[mask] <= bound && (!best || sums_[mask] > *best)) best = sums_[mask];
    return best;
  }

 private:
  [[nodiscard]] std::uint32_t groups() const { return std::uint32_t{1} << items_.size(); }

  const std::vector<std::size_t>& items_;
  std::array<Sum, std::size_t{1} << kDirectItems> sums_;
};

// The largest sum at most bound that a group of both halves reaches;
// nothing where that is no more than 0 (the empty group's).
std::optional<Sum> largest_reachable(const Halves& halves, Sum bound) {
  std::optional<Sum> best;
  std::size_t r = halves.right.runs();
  for (const Group& g : halves.left.groups()) {
    const Sum room = bound - g.sum;
    while (r > 0 && halves.right.run_sum(r - 1) > room) --r;
    if (r == 0) break;
    const Sum reached = g.sum + halves.right.run_sum(r - 1);
    if (!best || reached > *best) best = reached;
  }
  // The empty group reaches 0, which is never a target.
  if (best && *best <= 0) return std::nullopt;
  return best;
}

}  // namespace

bool meet_applies(const Pool& pool) { return pool.available_count() <= kMeetMaxItems; }

void meet_pass(Pool& pool, Sum t) {
  if (pool.available_count() <= kDirectItems) {
    while (std::optional<std::vector<std::size_t>> items = DirectGroups(pool).next_rucksack(t))
      pool.pack(std::move(*items), t);
    return;
  }
  while (std::optional<std::vector<std::size_t>> items = next_rucksack(Halves(pool), t))
    pool.pack(std::move(*items), t);
}

std::optional<Sum> meet_largest_reachable(const Pool& pool, Sum bound) {
  if (pool.available_count() <= kDirectItems) {
    const std::optional<Sum> best = DirectGroups(pool).largest_reachable(bound);
    if (best && *best <= 0) return std::nullopt;
    return best;
  }
  return largest_reachable(Halves(pool), bound);
}

bool bounded_meet_applies(const Pool& pool) {
  return !pool.has_negative() && pool.available_count() > kSmallPoolItems &&
         pool.available_count() <= kBoundedMeetMaxItems && !pool.bounded_meet_given_up();
}

// The looks at groups a pass may take for each group its halves were
// built with, before the rest of the pass goes to the pruned search: each
// rucksack costs a look at every group left, and a pass of many rucksacks
// over large halves would cost more than the search.
inline constexpr std::size_t kBoundedMeetLooksPerGroup = 32;

bool bounded_meet_pass(Pool& pool, Sum t) {
  std::optional<Halves> halves = Halves::up_to(pool, t, kBoundedMeetMostGroups);
  if (!halves) return false;
  const std::size_t built = halves->groups();
  std::size_t looks = built;
  while (std::optional<std::vector<std::size_t>> items = next_rucksack(*halves, t)) {
    halves->left.drop_groups_with(*items);
    halves->right.drop_groups_with(*items);
    pool.pack(std::move(*items), t);
    looks += 2 * halves->groups();
    if (looks > kBoundedMeetLooksPerGroup * built) {
      pool.set_last_pass_steps(looks);
      return false;
    }
  }
  pool.set_last_pass_steps(looks);
  return true;
}

bool bounded_meet_largest_reachable(const Pool& pool, Sum bound, std::optional<Sum>& best) {
  const std::optional<Halves> halves = Halves::up_to(pool, bound, kBoundedMeetMostGroups);
  if (!halves) return false;
  best = largest_reachable(*halves, bound);
  return true;
}

}  // namespace packing::fast
