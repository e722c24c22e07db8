// The fallback for any weights and sums: the sweep as a depth-first search
// pruned by the lightest and heaviest items of each stretch of the store,
// with the next item found through a tree of weights, the last one by
// weight, the last two or three from the tables of such groups by sum or
// ruled out in batches by the filters of their sums, failed branches
// remembered, tables near the top of a size's reach, searches among the
// few items that may complete a branch, by those a group takes or by
// those it leaves out, and every group of the few heaviest or last items
// in one table.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <utility>

#include "search/candidate_groups.hpp"
#include "search/fallback_parts.hpp"
#include "search/few_item_groups.hpp"
#include "search/left_out_groups.hpp"
#include "search/pair_walk.hpp"
#include "search/parts.hpp"
#include "search/top_edge.hpp"
#include "search/top_groups.hpp"
#include "search/weight_tree.hpp"

namespace packing::fast {
namespace {

// The steps the search takes for one size before the tables near the top
// are tried.
inline constexpr std::size_t kStepsBeforeTables = std::size_t{1} << 18;
inline constexpr std::size_t kMostAllowance = std::size_t{1} << 40;
// What setting up a pass costs per item (sorting, the tree, the tables by
// weight), in steps of the search.
inline constexpr std::size_t kSetUpStepsPerItem = 8;

class Sweep {
 public:
  Sweep(Pool& pool, Sum t, FallbackEagerness eagerness, std::size_t budget)
      : pool_(pool),
        t_(t),
        budget_(budget),
        items_(pool.available()),
        steps_before_tables_(eagerness.near_top_at_once ? 0 : kStepsBeforeTables),
        steps_before_deep_(eagerness.near_top_at_once ? 0 : kStepsBeforeDeep),
        candidates_anywhere_(eagerness.candidates_anywhere),
        least_few_items_(eagerness.few_items_at_once ? kLeastFewItemsAtOnce : kLeastFewItems),
        least_few_wait_(eagerness.few_items_at_once ? 0 : kLeastFewWait),
        next_few_try_(eagerness.few_items_at_once ? 0 : kStepsPerFewGroup << kLeastFewItems),
        least_groups_for_batches_(eagerness.table_batches_at_once ? 0 : kLeastGroupsForBatches) {
    weights_.reserve(items_.size());
    for (const std::size_t i : items_) weights_.push_back(pool.weights()[i]);
    // The positions by weight, from the pool's order by weight: no sort,
    // and no search for each item's position either.
    std::vector<std::uint32_t> position(pool.weights().size());
    for (std::size_t p = 0; p < items_.size(); ++p)
      position[items_[p]] = static_cast<std::uint32_t>(p);
    by_weight_positions_.reserve(items_.size());
    for (const std::size_t i : pool.available_by_weight())
      by_weight_positions_.push_back(position[i]);
  }

  // The positions the search has looked at, and the work of setting up the
  // pass and building its bounds in the same units.
  [[nodiscard]] std::size_t steps() const {
    return steps_ + build_steps_ + kSetUpStepsPerItem * pass_items_;
  }

  void run() {
    const SizeRange range(weights_, by_weight_positions_, t_);
    const std::size_t largest = range.largest_size(t_);
    if (largest == 0) return;
    by_weight_.emplace(weights_, by_weight_positions_);
    sparse_pairs_ = pairs_per_sum() < kDensePairs;
    tree_.emplace(weights_, by_weight_positions_);
    deep_margin_ =
        std::max(kLeastDeepMargin, Sum{weights_[by_weight_positions_.back()]} / kDeepMarginShare);
    failed_.emplace(largest, pool_.has_negative() ? std::nullopt : std::optional<Sum>(t_),
                    items_.size(), pool_.failed_branch_room());
    for (std::size_t k = 1; k <= largest && !over_budget(); ++k) {
      if (!range.may_reach(k, t_) || k > unpacked_) continue;
      sweep(k, largest);
    }
  }

  // Whether the pass stopped at its budget of steps.
  [[nodiscard]] bool over_budget() const { return steps_ >= budget_; }

 private:
  // Bounds built before items were packed prune less and less, and a
  // search near the edge of what the bounds allow then spends nearly all
  // its steps on groups that only stale bounds let through. So they are
  // rebuilt after every rucksack, only from the sweep's position on, unless
  // the search since the last build was too short to pay for it: a sweep
  // that finds thousands of pairs or groups of three would otherwise
  // rebuild them thousands of times.
  void refresh_bounds(std::size_t k, std::size_t largest, std::size_t top) {
    const bool cover = bounds_.built() && bounds_.most() >= k && bounds_.start() <= top;
    if (cover) {
      if (packed_since_bounds_ == 0) return;
      if (steps_since_bounds_ * build_share(k) < bounds_.cost()) return;
    }
    // Bounds built for a size have room for sizes up to twice its own, so
    // that a pass over many sizes that pack nothing builds them for only a
    // few; rebuilt after a rucksack, only for the size at hand. Their rows
    // grow with the square of the sizes they hold, and where a sweep packs
    // hundreds of rucksacks the rebuilds are much of its work.
    bounds_.build(weights_, std::min(largest, cover ? k : 2 * k), top);
    // The pass's work includes the builds: the next target's search may
    // spend as much, rather than guess and leave a pass to find nothing.
    build_steps_ += bounds_.cost();
    packed_since_bounds_ = 0;
    steps_since_bounds_ = 0;
    bounds_due_ = (bounds_.cost() + build_share(k) - 1) / build_share(k);
  }
  // Bounds left stale at a rucksack, as the search before it was short,
  // are built anew as soon as the search after it has taken the steps that
  // pay for them, not only at the next rucksack: a search on stale bounds
  // goes over groups that only the packed items' weights let through.
  // (10^5 items up to 10^6 at 10 * max: 97% of the branches that failed
  // needed more than the heaviest items left could give, and the stale
  // bounds let them through; 1.0 s against 5.9 s.) Tighter bounds only
  // prune branches that fail, so the search in progress may take them.
  void refresh_stale_bounds() {
    if (packed_since_bounds_ == 0 || steps_since_bounds_ < bounds_due_) return;
    refresh_bounds(sweep_k_, bounds_.most(), sweep_top_);
  }
  // A rebuild is worth it once the search since the last one has taken a
  // share of the steps the rebuild costs: 1 / 2^k for groups of k items,
  // 1 / 1024 at most. Stale bounds cost a deep search far more than a
  // shallow one, which finds groups of three in a few hundred steps each.
  // Where pairs hardly ever share a sum (the pass's items squared over
  // twice the spread of their weights, below kDensePairs), groups of up to
  // four reach sums so spread out that the bounds prune next to nothing
  // there: a rebuild waits until the search has taken as many steps as it
  // costs (10^5 items up to 10^9 at q = max: 9.5 s against 10.3 s, medians
  // of three side by side; over 10^5 items up to 10^4, whose pairs share
  // every sum, the sweep of three took 150 ms against 68 ms that way).
  [[nodiscard]] std::size_t build_share(std::size_t k) const {
    if (k <= 4 && sparse_pairs_) return 1;
    return std::size_t{1} << std::min<std::size_t>(k, 10);
  }

  // The sweep of size k: the search, and once it has taken many steps for
  // this size the tables near the top where they fit.
  void sweep(std::size_t k, std::size_t largest) {
    if (!unpacked_may_reach(k)) return;
    if (packed_worth_dropping()) drop_packed();
    std::size_t top = 0;
    refresh_bounds(k, largest, top);
    sweep_k_ = k;
    allowance_ = steps_before_tables_;
    step_limit_ = std::min(budget_, k >= kNearTopSizes ? steps_ + allowance_ : SIZE_MAX);
    next_deep_try_ = steps_ + steps_before_deep_;
    deep_wait_ = kLeastDeepWait;
    for (;;) {
      if (find_from(top, k)) {
        pack();
        ++top;
        refresh_bounds(k, largest, top);
        continue;
      }
      if (!out_of_steps_) return;
      out_of_steps_ = false;
      if (over_budget()) return;
      const std::optional<std::size_t> go_on = sweep_near_top(k, largest, top);
      if (!go_on) return;
      top = *go_on;
      refresh_bounds(k, largest, top);
      wait_longer_for_tables();
    }
  }

  // The tables did not fit; they may once the search has packed more and
  // moved on. Each wait is four times the last, so that trying again
  // never costs more than a share of the search.
  void wait_longer_for_tables() {
    allowance_ = std::min(kMostAllowance, std::max(kStepsBeforeTables, 4 * allowance_));
    step_limit_ = std::min(budget_, steps_ + allowance_);
  }

  // Whether the search gives up here, at the end of its steps: for the
  // pass's budget, or for the tables near the top. A search given up
  // starts again from its first item once the tables have been tried, so
  // where they cannot fit yet, by the same count of candidates and words
  // the tables go by, it goes on and waits longer instead. (10^5 items up
  // to 10^9 at 2^31 - 1 gave up 162 searches, the tables fitted after none
  // of them, and those for groups of 11 items or more had taken 1.9 s.)
  bool gives_up() {
    if (steps_ < step_limit_) return false;
    if (step_limit_ < budget_ && !near_top_tables_may_fit()) {
      wait_longer_for_tables();
      return false;
    }
    out_of_steps_ = true;  // given up, not failed: nothing to remember
    return true;
  }
  // Whether sweep_near_top() may build its tables now, by the candidates
  // it would gather from the sweep's position and the words they would
  // take. Yes where items were packed since the bounds were built, as it
  // builds them anew first, and where too few items are left for the
  // size, which it settles.
  [[nodiscard]] bool near_top_tables_may_fit() {
    if (packed_since_bounds_ != 0) return true;
    const std::optional<std::pair<Sum, Sum>> rest = bounds_.sums(sweep_top_, sweep_k_ - 1);
    if (!rest) return true;
    if (!gather_candidates(sweep_top_, t_ - rest->second, INT32_MAX, kMostCandidates, candidates_,
                           candidate_weights_))
      return false;
    steps_ += candidates_.size() * sweep_k_;  // as the tables' own try counts them
    return TopEdgeTables::fit(candidate_weights_, sweep_k_, t_);
  }

  // Late in a pass most of the items it started with may be packed, and
  // every step of the search then skips over them: between sizes the
  // search drops them and numbers the unpacked items afresh, keeping their
  // order, so that what it knows of failed branches still holds.
  // Once half are packed, or a 16th where that is thousands: the tables
  // it builds anew then are few next to the steps it spares. (Over 10^5
  // items up to 10^9 at 2^31 - 1 the sweep of four began with 35% of them
  // packed. Under cachegrind, dropped once a 16th and 4096 of them are:
  // 65.21 billion instructions against 69.10; at 2 * 10^9 63.52 against
  // 66.00; 10^5 items up to 10^6 at 10 * max 9.23 against 10.74, up to
  // 10^4 at 10 * max 8.00 against 9.57; at an eighth 9.54 and 8.36, at a
  // 32nd or a 64th as at a 16th. 10^4 items up to 10^9 at 2^31 - 1, which
  // packs fewer than 4096 before half, and 1000 items as before; an
  // eighth with no floor took 39.06 billion there, against 38.22.)
  static constexpr std::size_t kLeastPackedToDrop = 4096;
  [[nodiscard]] bool packed_worth_dropping() const {
    const std::size_t packed = items_.size() - unpacked_;
    return 2 * packed > items_.size() ||
           (16 * packed > items_.size() && packed >= kLeastPackedToDrop);
  }
  void drop_packed() {
    std::vector<std::uint32_t> renumbered(items_.size() + 1);
    std::size_t kept = 0;
    for (std::size_t p = 0; p < items_.size(); ++p) {
      renumbered[p] = static_cast<std::uint32_t>(kept);
      if (weights_[p] != 0) ++kept;
    }
    renumbered[items_.size()] = static_cast<std::uint32_t>(kept);
    std::erase_if(by_weight_positions_, [&](std::size_t p) { return weights_[p] == 0; });
    for (std::size_t& p : by_weight_positions_) p = renumbered[p];
    for (std::size_t p = 0; p < items_.size(); ++p) {
      if (weights_[p] == 0) continue;
      items_[renumbered[p]] = items_[p];
      weights_[renumbered[p]] = weights_[p];
    }
    items_.resize(kept);
    weights_.resize(kept);
    ++packs_;  // the positions gathered are renumbered
    by_weight_.emplace(weights_, by_weight_positions_);
    tree_.emplace(weights_, by_weight_positions_);
    failed_->renumber(renumbered);
    pair_walk_.reset();
    bounds_.forget();
    deep_tables_.reset();
    for (TopGroupsTable& top : top_groups_) top.table.reset();
    if (few_) {
      few_.reset();
      next_few_try_ = steps_;
    }
  }

  // Whether k of the items still unpacked may add up to t, by the k
  // lightest and the k heaviest: the pass's first check only knew the items
  // at its start, and a size the rucksacks of this pass have put out of
  // reach is settled without building bounds for it.
  [[nodiscard]] bool unpacked_may_reach(std::size_t k) const {
    if (k > unpacked_) return false;
    Sum lightest = 0;
    Sum heaviest = 0;
    std::size_t taken = 0;
    for (auto it = by_weight_positions_.begin(); taken < k; ++it)
      if (weights_[*it] != 0) {
        lightest += weights_[*it];
        ++taken;
      }
    taken = 0;
    for (auto it = by_weight_positions_.rbegin(); taken < k; ++it)
      if (weights_[*it] != 0) {
        heaviest += weights_[*it];
        ++taken;
      }
    return lightest <= t_ && t_ <= heaviest;
  }

  // Sizes from which the tables near the top are tried, and the most
  // candidates they take.
  static constexpr std::size_t kNearTopSizes = 4;
  static constexpr std::size_t kMostCandidates = 4096;

  // The sweep of size k by the tables near the top of what k items reach,
  // for as long as they fit: the position the search has to go on from
  // where they do not, or nothing once the size is settled. Only items no
  // lighter than t minus the k - 1 heaviest can be in a group of k adding
  // up to t; when these are few and close to the heaviest of them, the
  // tables fit.
  std::optional<std::size_t> sweep_near_top(std::size_t k, std::size_t largest, std::size_t top) {
    for (;;) {
      refresh_bounds(k, largest, top);
      const std::optional<std::pair<Sum, Sum>> rest = bounds_.sums(top, k - 1);
      if (!rest) return std::nullopt;  // too few items left for k
      const Sum floor = t_ - rest->second;
      if (!gather_candidates(top, floor, INT32_MAX, kMostCandidates, candidates_,
                             candidate_weights_))
        return top;
      steps_ += candidates_.size() * k;
      const TopEdgeTables tables(candidate_weights_, k, t_);
      if (!tables.built()) return top;
      const std::optional<std::vector<std::size_t>> group = tables.first(0, k, t_);
      if (!group) return std::nullopt;
      chosen_.clear();
      for (const std::size_t j : *group) chosen_.push_back(candidates_[j]);
      top = chosen_.front() + 1;
      pack();
    }
  }

  // Where only a few items from position `from` on weigh what a group of
  // c adding up to s needs (s less the c - 1 heaviest to s less the c - 1
  // lightest), a search among them alone: nothing where they are more than
  // it takes, or would make too many groups. Deep in the search for groups
  // of ten or more, where the rest has to come from the heaviest items
  // left and their sums spread over millions, most branches of four to ten
  // items have fewer than sixteen such candidates (10^5 items up to 10^9
  // at 2 * max: sizes of 11 to 30 took a third of the time). Only where
  // pairs hardly ever share a sum: the search among candidates remembers
  // no failed branch below the one it settles, which over sums that
  // repeat the search item by item meets again and again (10^5 items up
  // to 10^6 at 10 * max took 1.5 times as long with it); and only where
  // the candidates lie among hundreds of positions, which the search item
  // by item would go over (100 items up to 10^9 at 2^31 - 1: 3.6 times as
  // long). Where the candidates overflow, the next tries for that size are
  // skipped, twice as many after each overflow in a row: gathering them
  // costs a climb through the tree for each. Nothing either where they
  // make more than 2^20 groups of c, as that search is not paced by the
  // pass's steps; its bounds mostly pass over all but a few hundred
  // branches, and with 16,384 groups at most the search item by item
  // went on from a fifth of the branches of five to ten items (10^5 items
  // up to 10^9 at 2^31 - 1: 78.45 billion instructions against 80.79).
  static constexpr std::size_t kLeastCandidateSize = 4;
  static constexpr std::size_t kMostCandidateSize = 10;
  static constexpr double kMostCandidateGroups = 1 << 20;
  static constexpr std::size_t kCandidateBranchesPerStep = 16;
  static constexpr std::size_t kMostCandidateSkips = 1024;
  static constexpr std::size_t kLeastPositionsForCandidates = 256;
  std::optional<bool> complete_among_candidates(std::size_t from, std::size_t c, Sum s) {
    GatherTries& tries = candidate_tries_[c];
    if (!few_completing_pay(from) || skipped(tries)) return std::nullopt;
    const std::optional<std::pair<Sum, Sum>> rest = bounds_.sums(from, c - 1);
    if (!rest || rest->first == std::numeric_limits<Sum>::min() ||
        rest->second == std::numeric_limits<Sum>::max())
      return std::nullopt;
    if (!gather_for_try(tries, c, from, s - rest->second, s - rest->first,
                        CandidateGroups::kMostCandidates))
      return std::nullopt;
    const std::size_t m = completing_positions_.size();
    if (m < c) return false;
    double groups = 1;
    for (std::size_t r = 0; r < c; ++r)
      groups = groups * static_cast<double>(m - r) / static_cast<double>(r + 1);
    if (groups > kMostCandidateGroups) return std::nullopt;
    candidate_groups_.assign(completing_positions_, completing_weights_, c);
    const std::size_t before = candidate_groups_.branches();
    const bool found = candidate_groups_.first(c, s, chosen_);
    count_steps((candidate_groups_.branches() - before) / kCandidateBranchesPerStep);
    return found;
  }

  // Where the items from position `from` on heavy enough to be in a group
  // of c adding up to s (s less the c - 1 heaviest of them, or more) are
  // at most a few more than c, a search over the few it leaves out:
  // nothing where they are more. Deep in the search for groups of 11 items
  // or more, a branch with more than ten items left is mostly of that kind
  // (10^5 items up to 10^9 at 2 * max: in three of five such branches no
  // more items than it needs are heavy enough), and the search item by
  // item would take them one after another and fail a few items from the
  // end, again and again. The same gating as the search among candidates,
  // which settles the branches of four to ten items. Where the items
  // overflow, the next tries for that size are skipped, twice as many
  // after each overflow in a row.
  std::optional<bool> complete_leaving_out(std::size_t from, std::size_t c, Sum s) {
    GatherTries& tries = left_out_tries_[std::min(c, left_out_tries_.size() - 1)];
    if (!few_completing_pay(from) || skipped(tries)) return std::nullopt;
    const Sum floor = floor_of(from, c, s);
    if (floor == kNoFloor ||
        !gather_for_try(tries, c, from, floor, INT32_MAX, c + LeftOutGroups::kMostLeftOut))
      return std::nullopt;
    const std::size_t before = left_out_groups_.branches();
    const bool found =
        left_out_groups_.first(completing_positions_, completing_weights_, c, s, chosen_);
    count_steps((left_out_groups_.branches() - before) / kCandidateBranchesPerStep);
    return found;
  }

  // Whether the searches among the few items that may complete a branch
  // pay from position `from` on: where pairs hardly share a sum, over
  // hundreds of positions (see complete_among_candidates()).
  [[nodiscard]] bool few_completing_pay(std::size_t from) const {
    return candidates_anywhere_ ||
           (sparse_pairs_ && items_.size() - from >= kLeastPositionsForCandidates);
  }

  // The tries of a search that gathers its items first, for one size:
  // after the items overflowed, the next tries are skipped, twice as many
  // after each overflow in a row.
  struct GatherTries {
    std::size_t skips = 0;
    std::size_t overflows = 0;
  };
  static bool skipped(GatherTries& tries) {
    if (tries.skips == 0) return false;
    --tries.skips;
    return true;
  }
  // gather_completing() for a try, counted as steps: a climb through the
  // tree for each item gathered, and one more that finds none left. False
  // where they overflow, which puts the next tries off.
  bool gather_for_try(GatherTries& tries, std::size_t c, std::size_t from, Sum low, Sum high,
                      std::size_t most) {
    const bool few = gather_completing(c, from, low, high, most);
    count_steps(completing_positions_.size() + (few ? 1 : 0));
    if (few) {
      tries.overflows = 0;
      return true;
    }
    tries.overflows = std::min(kMostCandidateSkips, 2 * tries.overflows + 1);
    tries.skips = tries.overflows;
    return false;
  }

  // gather_candidates() into completing_positions_ and _weights_, for a
  // branch of c items. The items a branch's search gathers hold those of
  // its own branches, which start later and need items no lighter: a
  // branch's items are its parent's (of c + 1, or of c for a search that
  // went on from an earlier item) that still qualify, where the parent
  // gathered them all and nothing was packed since. (10^5 items up to 10^9
  // at 2 * max, medians of four side by side: the sizes of 11 items and
  // more 3.0 s against 4.27 s walking the tree for each branch.)
  bool gather_completing(std::size_t c, std::size_t from, Sum low, Sum high, std::size_t most) {
    std::vector<std::size_t>& positions = completing_positions_;
    std::vector<Weight>& weights = completing_weights_;
    for (const std::size_t size : {c + 1, c}) {
      const Gathered& earlier = gathered_[std::min(size, gathered_.size() - 1)];
      if (!earlier.all || earlier.packs != packs_ || earlier.from > from || earlier.low > low ||
          earlier.high < high)
        continue;
      positions.clear();
      weights.clear();
      // Nothing packed since: each item is as it was gathered.
      for (const std::size_t p : earlier.positions) {
        const Weight w = weights_[p];
        if (p < from || w < low || w > high) continue;
        if (positions.size() == most) return false;
        positions.push_back(p);
        weights.push_back(w);
      }
      return true;
    }
    Gathered& gathered = gathered_[std::min(c, gathered_.size() - 1)];
    gathered.all = gather_candidates(from, low, high, most, positions, weights);
    gathered.packs = packs_;
    gathered.from = from;
    gathered.low = low;
    gathered.high = high;
    gathered.positions = positions;
    return gathered.all;
  }
  struct Gathered {
    bool all = false;       // every item in range, not only the first `most`
    std::size_t packs = 0;  // packs_ when gathered
    std::size_t from = 0;
    Sum low = 0;
    Sum high = 0;
    std::vector<std::size_t> positions;
  };

  // The unpacked items from position `from` on weighing from low to high,
  // and their weights: false where they are more than `most`. In one walk
  // over a set of the heaviest items where the range is open above (under
  // cachegrind, 10^4 items up to 10^9 at 2^31 - 1 took 41.4 billion
  // instructions against 44.1 billion a look at a time, 10^5 items up to
  // 10^9 at 2 * max 77.9 against 80.7 billion).
  bool gather_candidates(std::size_t from, Sum low, Sum high, std::size_t most,
                         std::vector<std::size_t>& positions, std::vector<Weight>& weights) const {
    positions.clear();
    weights.clear();
    bool all = true;
    const auto take = [&](std::size_t i) {
      all = positions.size() < most;
      if (!all) return false;
      positions.push_back(i);
      weights.push_back(weights_[i]);
      return true;
    };
    if (tree_->each_heavy_from(from, low, high, take)) return all;
    for (std::size_t i = tree_->next(from, low, high); i != WeightTree::kNone;
         i = tree_->next(i + 1, low, high)) {
      if (positions.size() == most) return false;
      positions.push_back(i);
      weights.push_back(weights_[i]);
    }
    return true;
  }

  // Deep in the search of a large group, after its first items have been
  // chosen, the rest often has to come from the heaviest items left: every
  // such group then fails or succeeds a few items from its end, after a
  // search over thousands of branches. Tables near the top settle it at
  // once, and the same tables settle every later group of no more items
  // that must be at least as heavy, until the next rucksack is packed; so
  // they are built with room below the weights and above the sums the
  // group at hand needs, for the groups next to it. Nothing where they do
  // not fit: the search goes on as before.
  std::optional<bool> complete_near_top(std::size_t from, std::size_t c, Sum s) {
    if (c > bounds_.most()) return std::nullopt;  // no bounds for the rest
    const std::optional<std::pair<Sum, Sum>> rest = bounds_.sums(from, c - 1);
    if (!rest) return std::nullopt;
    const Sum floor = s - rest->second;
    if (!deep_covers(from, c, s, floor) && !build_deep(from, c, s, floor)) return std::nullopt;
    const auto j = static_cast<std::size_t>(
        std::lower_bound(deep_candidates_.begin(), deep_candidates_.end(), from) -
        deep_candidates_.begin());
    const std::optional<std::vector<std::size_t>> group = deep_tables_->first(j, c, s);
    if (!group) {
      failed_->add(from, c, s);
      return false;
    }
    for (const std::size_t g : *group) chosen_.push_back(deep_candidates_[g]);
    return true;
  }

  [[nodiscard]] bool deep_covers(std::size_t from, std::size_t c, Sum s, Sum floor) const {
    return deep_tables_ && deep_unpacked_ == unpacked_ && from >= deep_from_ &&
           floor >= deep_floor_ && deep_tables_->settle(c, s);
  }

  // Builds the deep tables for groups of c items from `from` on adding up
  // to s, whose items weigh floor or more; false where they do not fit.
  // After a build that did not fit the search takes some steps before the
  // next try, twice as many after each such try in a row.
  bool build_deep(std::size_t from, std::size_t c, Sum s, Sum floor) {
    if (steps_ < next_deep_try_) return false;
    deep_tables_.reset();
    const bool gathered = gather_candidates(from, floor - deep_margin_, INT32_MAX, kMostCandidates,
                                            deep_candidates_, deep_weights_);
    steps_ += deep_candidates_.size();
    if (gathered && !deep_weights_.empty()) {
      const std::optional<std::size_t> most_words = deep_words_allowed(c, s);
      if (!most_words) return false;
      deep_tables_.emplace(deep_weights_, c, s - deep_margin_, *most_words);
      const std::size_t cost = deep_tables_->words() / kDeepWordsPerStep;
      steps_ += cost;
      deep_build_steps_ += cost;
    }
    if (!deep_tables_ || !deep_tables_->built()) {
      deep_tables_.reset();
      next_deep_try_ = steps_ + deep_wait_;
      deep_wait_ = std::min(kMostAllowance, 2 * deep_wait_);
      return false;
    }
    deep_wait_ = kLeastDeepWait;
    deep_from_ = from;
    deep_floor_ = floor - deep_margin_;
    deep_unpacked_ = unpacked_;
    return true;
  }

  // The most words the deep tables for c items adding up to s may take,
  // or nothing where the search has not paid for them yet. Where their
  // sums, measured from the heaviest candidate, stay small they are cheap
  // and pay at once. Wider ones are built only once the search for the
  // rucksack at hand has taken as many steps of its own, deep builds not
  // counted, as the build costs: a rucksack found in a few steps pays for
  // none, and one the search would take millions of steps for is settled
  // by them. Until then the next try waits for those steps. (Where the
  // tables are wanted from a size's first step, at once.) And none where
  // they are wide and their rows longer than they are many, which over
  // widely spread weights holds for a handful of candidates at sums of
  // millions (10^4 items up to 10^9 at 2^31 - 1 built tables of 32 MB for
  // a few items each, and took 1.14 times as long).
  std::optional<std::size_t> deep_words_allowed(std::size_t c, Sum s) {
    const Sum reach = TopEdgeTables::reach_for(deep_weights_, c, s - deep_margin_);
    if (reach <= kDeepReachAtOnce) return kMostDeepWords;
    const std::size_t words = TopEdgeTables::words_for(deep_weights_.size(), c, reach);
    // Tables that will not fit are tried, and say so.
    if (steps_before_deep_ != 0 && words <= kMostDeepWords) {
      const std::size_t due = steps_at_pack_ + deep_build_steps_ + words / kDeepWordsPerStep;
      if (steps_ < due) {
        next_deep_try_ = due;
        return std::nullopt;
      }
    }
    const auto row = static_cast<std::size_t>(reach) / 64 + 1;
    return row > (deep_weights_.size() + 1) * (c + 1) ? 0 : kMostDeepWords;
  }

  // The walk over the items from the sweep's position on, set up anew
  // once it would skip many: a 16th of its items packed, or the sweep a
  // 16th of the way from its first item to the end. (A quarter, as it was,
  // left the walks of the sweep of three of 10^5 items up to 10^9 at
  // 2^31 - 1 going over 916 million weights, against 748 million so.)
  static constexpr std::size_t kWalkRebuildShare = 16;
  const PairWalk& pair_walk() {
    const bool stale =
        !pair_walk_ || sweep_top_ < pair_walk_->top() ||
        kWalkRebuildShare * (walk_unpacked_ - unpacked_) > pair_walk_->size() ||
        kWalkRebuildShare * (sweep_top_ - pair_walk_->top()) > items_.size() - pair_walk_->top();
    if (stale) {
      pair_walk_.emplace(weights_, by_weight_positions_, sweep_top_);
      walk_unpacked_ = unpacked_;
      build_steps_ += by_weight_positions_.size() / kWalkStepsPerScanStep;
    }
    return *pair_walk_;
  }

  // The first group in sweep order of k unpacked items whose first item is
  // at position top or later; top is left on that first item.
  bool find_from(std::size_t& top, std::size_t k) {
    sweep_top_ = top;
    chosen_.clear();
    const bool found = complete(top, k, t_);
    for (std::size_t c = 2; c <= 3; ++c) count_scans_now(c);
    if (!found) return false;
    top = chosen_.front();
    return true;
  }

  // The scans for the last two or three items of a group count towards
  // the pool's tables and filters of such groups a few thousand steps at a
  // time, and at the end of each search: counting costs about as much as a
  // short scan, and a table pays only after millions (10^4 items up to
  // 10^9 at 2 * max: 36.3 billion instructions against 37.4 billion,
  // counting each scan). A scan for a whole group counts at once.
  static constexpr std::size_t kScanStepsPerCount = 4096;
  void count_scans(std::size_t c, std::size_t steps) {
    if (chosen_.empty()) {
      pass_scans_on(c, steps, true);
      return;
    }
    uncounted_scans_[c - 2] += steps;
    if (uncounted_scans_[c - 2] >= kScanStepsPerCount) count_scans_now(c);
  }
  void count_scans_now(std::size_t c) {
    if (const std::size_t steps = std::exchange(uncounted_scans_[c - 2], 0); steps != 0)
      pass_scans_on(c, steps, false);
  }
  // To the pool, which counts them.
  void pass_scans_on(std::size_t c, std::size_t steps, bool whole_group) {
    if (c == 2) pool_.count_pair_scans(steps, t_, whole_group);
    if (c == 3) pool_.count_triple_scans(steps, t_, whole_group);
  }

  // Extends chosen_ by the first group in sweep order of c unpacked items at
  // position from or later that adds up to s.
  bool complete(std::size_t from, std::size_t c, Sum s) {
    if (c == 1) {
      const std::optional<std::size_t> last = by_weight_->find(s, from, weights_);
      if (last) chosen_.push_back(*last);
      return last.has_value();
    }
    if (!bounds_.may_reach(from, c, s)) return false;
    bool covered = few_cover(from, c, s);
    if (!covered && steps_ >= next_few_try_) {
      try_few(from, c, s);
      covered = few_cover(from, c, s);
    }
    if (covered) return complete_from_few(from, c, s);
    // The tables of pairs and groups of three answer before the branches
    // known to fail would: each is one look.
    if (c == 2) {
      if (const PairSums* pairs = pool_.pair_sums()) return complete_from(*pairs, from, s);
      if (pool_.no_pair_adds_up_to(s)) return false;
    }
    if (c == 3) {
      if (const TripleSums* triples = pool_.triple_sums()) return complete_from(*triples, from, s);
      if (pool_.no_triple_adds_up_to(s)) return false;
    }
    if (c >= 2 && c <= TopGroups::kMostSize && sparse_pairs_ && top_groups_cover(from, c, s))
      return complete_from_top_groups(c, from, s);
    // Groups starting at the first position known to fail, or later, are
    // settled already: only the items before it are left to try.
    const std::size_t end = std::min(items_.size(), failed_->first_failing(c, s));
    if (from >= end) return false;
    if (c > kMostCandidateSize) {
      if (const std::optional<bool> found = complete_leaving_out(from, c, s)) {
        if (!*found) failed_->add(from, c, s);
        return *found;
      }
    }
    if (c >= kLeastCandidateSize && c <= kMostCandidateSize) {
      if (const std::optional<bool> found = complete_among_candidates(from, c, s)) {
        if (!*found) failed_->add(from, c, s);
        return *found;
      }
    }
    if (c >= kNearTopSizes) {
      if (const std::optional<bool> found = complete_near_top(from, c, s)) return *found;
    }
    if (c == 2 || c == 3) count_scans(c, items_.size() - from);
    // A filter of only the lighter groups rules out none of the sums above
    // its reach, and batches read it for nothing where s is.
    if (const std::optional<Pool::GroupFilter> filter = rest_filter(c); filter && filter->most >= s)
      return complete_by_batches(from, end, c, s);
    std::size_t before_walk = SIZE_MAX;
    if (c == 2) {
      const PairRange range = pair_range(from, s);
      if (range.pairs < kDensePairs) return scan_for_pair(from, end, s, range.walked);
      before_walk = by_weight_->at_most(s - range.lightest) / kItemsPerStepBeforeWalk + 1;
    }
    for (std::size_t i = from; i < end;) {
      if (few_cover(i, c, s)) {
        if (complete_from_few(i, c, s)) return true;
        break;
      }
      if (gives_up()) return false;
      refresh_stale_bounds();
      if (before_walk-- == 0) return walk_pair(i, from, s);
      count_steps(1);
      if (!bounds_.may_reach(i, c, s)) break;
      // Only an item that leaves a sum the rest may still reach can start
      // the group; the bounds from i + 1 on hold for every later item too.
      const std::optional<std::pair<Sum, Sum>> rest = bounds_.sums(i + 1, c - 1);
      if (!rest) break;
      const Sum low = s - rest->second;
      const Sum high = s - rest->first;
      if (!usable(i, low, high)) {
        i = next_usable(i + 1, low, high);
        if (i == WeightTree::kNone) break;
        continue;
      }
      if (c == 3 || c == 4) prefetch_group_search(c - 1, i + kPrefetchAhead, s);
      chosen_.push_back(i);
      if (complete(i + 1, c - 1, s - weights_[i])) return true;
      chosen_.pop_back();
      if (out_of_steps_) return false;
      ++i;
    }
    failed_->add(from, c, s);
    return false;
  }

  // The items whose weights may pair up to s, from the larger of s less
  // the heaviest and the lightest to the smaller of s less the lightest and
  // the heaviest (packed ones included), the lightest of them, and about
  // how many pairs of them add up to s, going by their count and spread.
  struct PairRange {
    std::size_t walked = 0;
    Sum lightest = 0;
    double pairs = 0;
  };
  [[nodiscard]] PairRange pair_range(std::size_t from, Sum s) const {
    const std::optional<std::pair<Sum, Sum>> all = bounds_.sums(from, 1);
    if (!all) return {};
    const auto [lightest, heaviest] = *all;
    const std::size_t walked =
        by_weight_->at_most(s - lightest) - by_weight_->at_most(s - heaviest - 1);
    return {
        walked, lightest,
        pairs_per_sum(walked, std::min(s - lightest, heaviest), std::max(s - heaviest, lightest))};
  }
  // About how many pairs of `count` weights from lightest to heaviest add
  // up to one sum: their count squared over twice the spread.
  [[nodiscard]] static double pairs_per_sum(std::size_t count, Sum heaviest, Sum lightest) {
    const auto n = static_cast<double>(count);
    return n * n / (2 * (static_cast<double>(heaviest - lightest) + 1));
  }
  // The same for the pass's items as a whole.
  [[nodiscard]] double pairs_per_sum() const {
    const std::vector<std::size_t>& order = by_weight_positions_;
    if (order.size() < 2) return 0;
    return pairs_per_sum(order.size(), weights_[order.back()], weights_[order.front()]);
  }
  // Where they are many, the search item by item below meets one of them
  // within a few items, with bounds as tight as they come at each; where
  // they are few it would look up item after item in vain.
  static constexpr double kDensePairs = 8;

  // The last two items where few pairs add up to s, item by item from
  // `from` on: the first item whose partner, of the weight s less its own,
  // lies after it. Most items weigh too much or too little to have a
  // partner at all: the loop passes over them with one comparison each, in
  // stretches of positions whose partners' range the bounds give once, and
  // asks the weights' filter, mostly in the near caches, only for the
  // others. (Item by item through the search below, 10^5 items up to 10^9
  // at 2 * max spent 70 ns on each item it tried.) Once its work, in looks
  // at a position, passes a share of the items the walk would go over, the
  // walk takes over.
  static constexpr std::size_t kPairScanStretch = 256;
  static constexpr std::size_t kPairScanLookAhead = 16;
  static constexpr std::size_t kLooksPerTry = 4;    // a look at the weights' filter
  static constexpr std::size_t kLooksPerJump = 32;  // a climb through the tree
  static constexpr std::size_t kWalkItemsPerScanLook = 32;
  bool scan_for_pair(std::size_t from, std::size_t end, Sum s, std::size_t walked) {
    const std::size_t allowance = walked / kWalkItemsPerScanLook;
    std::size_t looks = 0;
    for (std::size_t i = from; i < end;) {
      if (few_cover(i, 2, s)) {
        if (complete_from_few(i, 2, s)) return true;
        break;
      }
      if (gives_up()) return false;
      refresh_stale_bounds();
      const std::optional<std::pair<Sum, Sum>> rest = bounds_.sums(i + 1, 1);
      if (!rest || !bounds_.may_reach(i, 2, s)) break;
      const Sum low = s - rest->second;
      const Sum high = s - rest->first;
      // The bounds from i + 1 on hold for every later item too; the table
      // of the heaviest items takes over where it covers.
      std::size_t stretch_end = std::min(end, i + kPairScanStretch);
      if (few_ && few_from_ > i) stretch_end = std::min(stretch_end, few_from_);
      const std::size_t stretch_from = i;
      std::size_t tried = 0;
      std::size_t jumps = 0;
      std::size_t passed = 0;
      // The scan's work so far, up to position `at` of this stretch.
      const auto looks_to = [&](std::size_t at) {
        return looks + (at - stretch_from) + kLooksPerTry * tried + kLooksPerJump * jumps;
      };
      for (; i < stretch_end; ++i) {
        if (!usable(i, low, high)) {
          // A long run of them: the tree finds the next usable item.
          if (++passed < kPairScanLookAhead) continue;
          passed = 0;
          ++jumps;
          i = std::min(tree_->next(i, low, high), end);
          if (i >= stretch_end) break;
        }
        passed = 0;
        ++tried;
        if (looks_to(i) > allowance) {
          count_steps(tried + jumps);
          return walk_pair(i, from, s);
        }
        if (const std::optional<std::size_t> partner =
                by_weight_->find(s - weights_[i], i + 1, weights_)) {
          count_steps(tried + jumps);
          chosen_.push_back(i);
          chosen_.push_back(*partner);
          return true;
        }
      }
      looks = looks_to(std::min(i, stretch_end));
      count_steps(tried + jumps + 1);
    }
    failed_->add(from, 2, s);
    return false;
  }

  // The last two items, where the search item by item from `from` runs
  // long: a walk over the items by weight from both ends, which finds every
  // pair adding up to s in one step an item. A step of the walk reads two
  // weights side by side, one of the search looks an item up by weight:
  // where pairs are many, the search hands over after a 256th of the
  // items up to s less the lightest one from `from` on, and in the pass's
  // steps a walk of 64 items counts as one. (Against a 64th, side by side,
  // medians of three: 10^5 items up to 10^9 at 2 * max 0.81 times as long,
  // its sweep of four 2.6 s against 3.9 s in a trace, and at q = max 1.03;
  // a sixteenth was 1.30 times as slow as a 64th at q = max.)
  static constexpr std::size_t kWalkStepsPerScanStep = 64;
  static constexpr std::size_t kItemsPerStepBeforeWalk = 256;
  // The items from `from` to i were tried and start no pair: the walk
  // looks from i on.
  bool walk_pair(std::size_t i, std::size_t from, Sum s) {
    std::optional<std::pair<std::size_t, std::size_t>> pair;
    if (const std::optional<std::pair<Weight, Weight>> range = tree_->range_from(i)) {
      std::size_t walked = 0;
      pair = pair_walk().first(s, i, weights_, walked, range->first, range->second);
      count_steps(1 + walked / kWalkStepsPerScanStep);
    }
    if (!pair) {
      failed_->add(from, 2, s);
      return false;
    }
    chosen_.push_back(pair->first);
    chosen_.push_back(pair->second);
    return true;
  }

  // The filter that rules out most sums the last two or three items of a
  // group of c would have to reach, where there is one. The tables' own
  // filters are smaller, and those of a few hundred thousand groups mostly
  // in the near caches: there the search goes item by item (batches made
  // 1000 items up to 10^9 at 2 * max 1.18 times as slow). The filter of a
  // table of millions of pairs, 8 MB, is not: 10^4 items up to 10^9 at
  // 2^31 - 1, whose sizes of six to ten run over 2372 items, took 0.76
  // times as long by batches, at 2 * max 0.86 times (at q = max 1.05,
  // from 0.78 to 1.19 over seven runs).
  // So too the table of millions of groups of three: 1000 items up to 10^9
  // at 2 * max spent 40% of its run waiting for that table's filter item
  // by item.
  static constexpr std::size_t kLeastGroupsForBatches = std::size_t{1} << 21;
  [[nodiscard]] std::optional<Pool::GroupFilter> rest_filter(std::size_t c) const {
    const auto table_filter = [this](const auto* table) -> std::optional<Pool::GroupFilter> {
      if (table == nullptr || table->groups() < least_groups_for_batches_) return std::nullopt;
      return Pool::GroupFilter{&table->filter(), std::numeric_limits<Sum>::min(),
                               std::numeric_limits<Sum>::max()};
    };
    if (c == 3) {
      if (const auto filter = table_filter(pool_.pair_sums())) return filter;
      return pool_.pair_filter();
    }
    if (c == 4) {
      if (const auto filter = table_filter(pool_.triple_sums())) return filter;
      return pool_.triple_filter();
    }
    return std::nullopt;
  }

  // The search of complete() where the filter of the rest's sums rules out
  // most items, and each of its reads waits for memory: a few items in
  // range at a time, gathered as the search would step to them, all tested
  // against the filter without a branch, so that the reads overlap; then
  // the few that pass are tried in order. The bounds from a batch's start
  // hold for every item in it, only looser, and each try checks its own.
  // Batches grow from a few items, for the searches that succeed at once.
  // A try may build the pool's tables and filters anew: what the old
  // filter let through still holds, and the next batch reads the new one.
  static constexpr std::size_t kFirstBatch = 4;
  static constexpr std::size_t kMostBatch = 32;
  bool complete_by_batches(std::size_t from, std::size_t end, std::size_t c, Sum s) {
    std::array<std::uint32_t, kMostBatch> batch;  // written before it is read
    for (std::size_t i = from, size = kFirstBatch; i < end; size = std::min(kMostBatch, 2 * size)) {
      if (few_cover(i, c, s)) {
        if (complete_from_few(i, c, s)) return true;
        break;
      }
      if (gives_up()) return false;
      refresh_stale_bounds();
      if (!bounds_.may_reach(i, c, s)) break;
      const std::optional<std::pair<Sum, Sum>> rest = bounds_.sums(i + 1, c - 1);
      if (!rest) break;
      const Sum low = s - rest->second;
      const Sum high = s - rest->first;
      std::size_t gathered = 0;
      i = gather_in_range(i, std::min(end, few_tail_from()), c, s, {low, high},
                          std::span(batch).first(size), gathered);
      // Where the table of the heaviest groups of the rest holds every group
      // that may add up to what an item leaves, a look at the bits of its
      // sums answers in place of the filter: over 10^5 items up to
      // 10^9 at 2 * max it did for 17.5 of the 26.3 million items gathered,
      // and 15.8 million of those the filter had ruled out too.
      const std::optional<Pool::GroupFilter> filter = rest_filter(c);
      const TopGroups* top = rest_top_groups(c);
      std::size_t passed = 0;
      for (std::size_t g = 0; g < gathered; ++g) {
        const std::uint32_t j = batch[g];
        const Sum r = s - weights_[j];
        batch[passed] = j;
        if (top != nullptr && top->holds_every(j + 1, r))
          passed += top->may_hold(r) ? 1U : 0U;
        else
          passed += (!filter || filter->may_reach(r)) ? 1U : 0U;
      }
      // A step for each item gathered, as the search counts them item by
      // item: the counts decide when tables pay.
      count_steps(gathered);
      for (std::size_t p = 0; p < passed; ++p) {
        chosen_.push_back(batch[p]);
        if (complete(batch[p] + 1, c - 1, s - weights_[batch[p]])) return true;
        chosen_.pop_back();
        if (out_of_steps_) return false;
      }
    }
    failed_->add(from, c, s);
    return false;
  }

  // Fills `into` with the positions from i on, before end, of the next
  // items that may start a group of c adding up to s, as the search steps
  // to them: unpacked, weighing within `range`, and leaving a sum the c - 1
  // items after them may reach; count is how many. None from the first
  // position from which c items cannot reach s on. Returns the position to
  // go on from: kNoneLeft where no such item is left, at all.
  std::size_t gather_in_range(std::size_t i, std::size_t end, std::size_t c, Sum s,
                              std::pair<Sum, Sum> range, std::span<std::uint32_t> into,
                              std::size_t& count) const {
    const auto [low, high] = range;
    count = 0;
    if (i < end && tree_->sets_answer(low, high))
      return gather_heavy(i, end, c, s, low, high, into, count);
    while (count < into.size() && i < end) {
      if (!usable(i, low, high)) {
        i = next_usable(i + 1, low, high);
        if (i == WeightTree::kNone) return kNoneLeft;
        continue;
      }
      if (!bounds_.may_reach(i, c, s)) return kNoneLeft;
      if (bounds_.may_reach(i + 1, c - 1, s - weights_[i]))
        into[count++] = static_cast<std::uint32_t>(i);
      ++i;
    }
    return i;
  }
  static constexpr std::size_t kNoneLeft = SIZE_MAX;
  // The same where the sets of the heaviest items hold every item in
  // range: one walk over the set, where a look for each next item found
  // its set and its word anew (those looks took a fifth of the search
  // thread's samples in the sizes of five to ten items of 10^5 items up
  // to 10^9 at 2^31 - 1). It returns the position the steps item by item
  // come to: `end` itself right after an item just before it, else the
  // next item in range.
  std::size_t gather_heavy(std::size_t i, std::size_t end, std::size_t c, Sum s, Sum low, Sum high,
                           std::span<std::uint32_t> into, std::size_t& count) const {
    std::size_t after_last = i;  // the position after the last item visited
    std::size_t go_on = kNoneLeft;
    bool stopped = false;
    tree_->each_heavy_from(i, low, high, [&](std::size_t j) {
      stopped = true;
      if (j >= end) {
        go_on = after_last == end ? end : j;
        return false;
      }
      if (!bounds_.may_reach(j, c, s)) {
        go_on = kNoneLeft;
        return false;
      }
      if (bounds_.may_reach(j + 1, c - 1, s - weights_[j]))
        into[count++] = static_cast<std::uint32_t>(j);
      after_last = j + 1;
      go_on = after_last;
      stopped = count == into.size();
      return !stopped;
    });
    if (stopped) return go_on;
    return after_last == end ? end : kNoneLeft;  // every item in range visited
  }
  void count_steps(std::size_t steps) {
    steps_ += steps;
    steps_since_bounds_ += steps;
  }

  // The filters of the tables of pairs and groups of three outgrow the
  // near caches, and each look at them waits for memory: the look for the
  // item a few positions on is started early, whether or not it will be
  // tried. (Where the filters of their sums are in use instead, the search
  // goes by batches.)
  static constexpr std::size_t kPrefetchAhead = 4;
  void prefetch_group_search(std::size_t rest, std::size_t j, Sum s) const {
    if (j >= items_.size()) return;
    if (rest == 2)
      pool_.prefetch_pair_search(s - weights_[j]);
    else
      pool_.prefetch_triple_search(s - weights_[j]);
  }

  // The last two or three items, from the table of such groups by sum.
  template <std::size_t Size>
  bool complete_from(const GroupSums<Size>& groups, std::size_t from, Sum s) {
    if (from >= items_.size()) return false;
    const std::optional<typename GroupSums<Size>::Items> found =
        groups.first(s, items_[from], pool_.weights());
    if (!found) return false;
    for (const std::size_t item : *found) chosen_.push_back(position_of(item));
    return true;
  }

  [[nodiscard]] std::size_t position_of(std::size_t item) const {
    return static_cast<std::size_t>(std::lower_bound(items_.begin(), items_.end(), item) -
                                    items_.begin());
  }

  [[nodiscard]] bool usable(std::size_t i, Sum low, Sum high) const {
    return weights_[i] != 0 && low <= weights_[i] && weights_[i] <= high;
  }

  // The next position from i on of an item weighing from low to high: the
  // next few are looked at in turn, as most often one of them will do, and
  // the tree skips long stretches of items too heavy or too light. Only a
  // few where the range is open above, which the sets of the heaviest
  // items answer in a few steps (under cachegrind, 10^5 items up to 10^9
  // at 2 * max took 84.96 billion instructions with four, 87.20 with 16 and
  // 83.76 with none; 10^4 items up to 10^9 at 2^31 - 1 46.23, 45.46 and
  // 47.08 billion). WeightTree::kNone where there is none.
  [[nodiscard]] std::size_t next_usable(std::size_t i, Sum low, Sum high) const {
    const std::size_t look_ahead = tree_->open_above(high) ? 4 : 16;
    for (const std::size_t end = std::min(items_.size(), i + look_ahead); i < end; ++i)
      if (usable(i, low, high)) return i;
    return tree_->next(i, low, high);
  }

  // The table of every group of the few heaviest items from a position on,
  // once the pass has taken enough steps to pay for it: a table of 2^n
  // groups after 16 * 2^n steps. It settles every group from that position
  // on whose items must all be at least as heavy as the lightest it holds;
  // from near the end of the store, where it holds every item left, any
  // group. Built anew, for a group it does not settle, once the search has
  // taken 16 steps for each group of the last table (4 made 10^4 items up
  // to 10^9 at 2 * max 1.10 times as slow, 64 1.12 times), and after a try
  // that could not settle it either after a wait, twice as long each time;
  // none for the rest of the pass where sums repeat too often for it.
  static constexpr std::size_t kStepsPerFewGroup = 16;
  static constexpr std::size_t kLeastFewItems = 12;
  static constexpr std::size_t kLeastFewItemsAtOnce = 4;
  static constexpr std::size_t kLeastFewWait = std::size_t{1} << 12;
  static constexpr Sum kNoFloor = std::numeric_limits<Sum>::min();

  // The least weight each of c items from position from on adding up to s
  // must have: s less the c - 1 heaviest of them.
  [[nodiscard]] Sum floor_of(std::size_t from, std::size_t c, Sum s) const {
    const std::optional<std::pair<Sum, Sum>> rest = bounds_.sums(from, c - 1);
    if (!rest || rest->second == std::numeric_limits<Sum>::max()) return kNoFloor;
    return s - rest->second;
  }
  [[nodiscard]] bool few_cover(std::size_t from, std::size_t c, Sum s) const {
    if (!few_ || c < 2 || from < few_from_) return false;
    return few_floor_ == kNoFloor || floor_of(from, c, s) >= few_floor_;
  }
  // Where the table holds every item left from its position on: from there.
  [[nodiscard]] std::size_t few_tail_from() const {
    return few_ && few_floor_ == kNoFloor ? few_from_ : SIZE_MAX;
  }
  void try_few(std::size_t from, std::size_t c, Sum s) {
    const std::size_t items =
        std::clamp<std::size_t>(std::bit_width(steps_ / kStepsPerFewGroup | 1U) - 1,
                                least_few_items_, FewItemGroups::kMostItems);
    // The heaviest unpacked items from `from` on, one more than the table
    // takes: all of them go in where they are fewer; otherwise those
    // heavier than the one left out.
    std::vector<std::size_t> positions;
    for (auto it = by_weight_positions_.rbegin();
         it != by_weight_positions_.rend() && positions.size() <= items; ++it) {
      count_steps(1);
      if (*it >= from && weights_[*it] != 0) positions.push_back(*it);
    }
    Sum floor = kNoFloor;
    if (positions.size() > items) {
      floor = Sum{weights_[positions.back()]} + 1;
      while (!positions.empty() && weights_[positions.back()] < floor) positions.pop_back();
    }
    if (positions.empty() || (floor != kNoFloor && floor_of(from, c, s) < floor)) {
      next_few_try_ = steps_ + few_wait_;
      few_wait_ = std::min(kMostAllowance, 2 * few_wait_);
      return;
    }
    std::sort(positions.begin(), positions.end());
    few_.emplace(positions, weights_);
    build_steps_ += (std::size_t{1} << positions.size()) / 4;
    if (!few_->built()) {
      few_.reset();
      next_few_try_ = SIZE_MAX;
      return;
    }
    few_from_ = from;
    few_floor_ = floor;
    few_wait_ = least_few_wait_;
    next_few_try_ = least_few_wait_ == 0 ? steps_ : steps_ + (std::size_t{16} << positions.size());
  }
  // The tables of the groups of two, three and four of the heaviest items
  // from the sweep's position on, where they hold every group that may add
  // up to s. (For two: the filter of pair sums lets most sums near the top
  // of what the items left reach through, as its bits there came from the
  // heaviest items, which such rucksacks take first. 10^5 items up to 10^9
  // at 2 * max walked for the last two 241,000 times, 220,000 of them in
  // vain, 152,000 of those above the floor of the 256 heaviest items'
  // pairs; with their table, 10.8 s against 11.9 s, medians of six side by
  // side.) Built anew once 64 searches for a size since its last build were
  // not settled by it, or after a build that did not settle the search at
  // hand either, after twice as many as the last time; and only once the
  // search since the last build has taken kStepsPerTopGroup steps for each
  // group that build made. Only where pairs hardly ever share a sum: where
  // sums repeat, the search finds its groups in a few steps and tables
  // built again and again cost more than they settle (10^5 items up to
  // 10^6 at 10 * max, medians of four side by side: 11.2 s against 7.3 s
  // without them).
  static constexpr std::size_t kLeastTopGroupsWait = 64;
  static constexpr std::size_t kMostTopGroupsWait = std::size_t{1} << 16;
  static constexpr std::size_t kStepsPerTopGroup = 4;
  static constexpr std::size_t kTopGroupsPerStep = 4;  // what a build costs
  struct TopGroupsTable {
    std::optional<TopGroups> table;
    std::size_t misses = 0;  // searches it did not settle
    std::size_t wait = kLeastTopGroupsWait;
    std::size_t next_build = 0;  // steps_ from which it may be built anew
  };
  bool top_groups_cover(std::size_t from, std::size_t c, Sum s) {
    TopGroupsTable& top = top_groups_[c - 2];
    const auto covers = [&] { return top.table && top.table->holds_every(from, s); };
    if (covers()) return true;
    if (++top.misses < top.wait || steps_ < top.next_build) return false;
    top.misses = 0;
    top.table.emplace(weights_, by_weight_positions_, sweep_top_, c);
    const std::size_t cost = top.table->groups() / kTopGroupsPerStep + TopGroups::kMostGroups / 64;
    build_steps_ += cost;
    top.next_build = steps_ + kStepsPerTopGroup * kTopGroupsPerStep * cost;
    if (!top.table->built()) top.table.reset();
    const bool settles = covers();
    top.wait = settles ? kLeastTopGroupsWait : std::min(kMostTopGroupsWait, 2 * top.wait);
    return settles;
  }
  // The table of the heaviest groups of the c - 1 items after the first
  // of a group of c, where there is one.
  [[nodiscard]] const TopGroups* rest_top_groups(std::size_t c) const {
    if (c < 3 || c > TopGroups::kMostSize + 1 || !sparse_pairs_) return nullptr;
    const std::optional<TopGroups>& table = top_groups_[c - 3].table;
    return table ? &*table : nullptr;
  }
  bool complete_from_top_groups(std::size_t c, std::size_t from, Sum s) {
    count_steps(1);
    return top_groups_[c - 2].table->first(from, s, weights_, chosen_);
  }

  bool complete_from_few(std::size_t from, std::size_t c, Sum s) {
    count_steps(1);
    return few_->first(from, c, s, weights_, chosen_);
  }

  void pack() {
    std::vector<std::size_t> items;
    for (const std::size_t i : chosen_) {
      items.push_back(items_[i]);
      weights_[i] = 0;
      tree_->remove(i);
    }
    unpacked_ -= chosen_.size();
    packed_since_bounds_ += chosen_.size();
    ++packs_;
    steps_at_pack_ = steps_;
    deep_build_steps_ = 0;
    pool_.pack(std::move(items), t_);
  }

  Pool& pool_;
  Sum t_;
  std::size_t budget_;  // the steps after which the pass stops
  std::optional<FailedBranches> failed_;
  std::vector<std::size_t> items_;  // available at the start of the pass or the last drop
  std::vector<Weight> weights_;     // theirs, 0 once packed
  std::vector<std::size_t> by_weight_positions_;
  std::size_t unpacked_ = items_.size();
  std::size_t pass_items_ = items_.size();  // what setting the pass up cost
  std::optional<ByWeight> by_weight_;
  std::optional<PairWalk> pair_walk_;
  std::size_t walk_unpacked_ = 0;  // unpacked_ when the walk was set up
  std::size_t sweep_top_ = 0;      // the first position the search at hand may take
  SuffixBounds bounds_;
  std::optional<WeightTree> tree_;
  bool sparse_pairs_ = false;
  std::size_t packed_since_bounds_ = 0;
  std::size_t steps_since_bounds_ = 0;
  std::size_t bounds_due_ = 0;  // steps_since_bounds_ at which a rebuild pays
  std::size_t steps_ = 0;
  std::size_t build_steps_ = 0;  // the bounds' builds, counted apart
  std::vector<std::size_t> chosen_;
  std::array<std::size_t, 2> uncounted_scans_{};  // of pairs and of groups of three
  CandidateGroups candidate_groups_;
  std::vector<std::size_t> completing_positions_;
  std::vector<Weight> completing_weights_;
  std::array<GatherTries, kMostCandidateSize + 1> candidate_tries_{};
  LeftOutGroups left_out_groups_;
  std::array<Gathered, 64> gathered_;             // by size, the last for all larger
  std::size_t packs_ = 0;                         // rucksacks packed and drops of packed items
  std::array<GatherTries, 64> left_out_tries_{};  // by size, the last for all larger
  std::size_t steps_before_tables_;
  std::size_t steps_before_deep_;
  bool candidates_anywhere_;  // else only where they pay (for tests)
  std::size_t step_limit_ = SIZE_MAX;
  std::size_t allowance_ = 0;  // the steps of the last wait for the tables
  std::size_t sweep_k_ = 0;
  bool out_of_steps_ = false;
  std::vector<std::size_t> candidates_;
  std::vector<Weight> candidate_weights_;
  // The deep tables, their candidates, and what they hold for: groups from
  // deep_from_ on of items no lighter than deep_floor_, while unpacked_ is
  // still deep_unpacked_.
  // The room below the weights and above the sums: wider room serves more
  // groups but costs more to build (10^5 items up to 10^4 at 10 * max:
  // 64 took 7.0 s, 16 took 8.4 s, 256 took 10.8 s). Heavier weights lie
  // further apart, and the room grows with them: a 512th of the pass's
  // heaviest weight, 64 at least (10^5 items up to 10^6 at 10 * max: 12 s
  // against 28 s with 64; with a 128th 20 s, with a 2048th 21 s).
  static constexpr Sum kLeastDeepMargin = 64;
  static constexpr Sum kDeepMarginShare = 512;
  Sum deep_margin_ = kLeastDeepMargin;
  // The deep tables pay at once where the sums measured from the heaviest
  // are small: they are built again and again, and where weights spread
  // widely the search's bounds prune well on their own. With no limit on
  // those sums, 50 items up to 10^6 at 10 * max took 17.7 s instead of
  // 0.03 s; with sums up to 511 and tables of 32 MB, 0.02 s, while 10^5
  // items up to 10^4 at 10 * max took 7.2 s instead of 24 s. Wider sums
  // wait for the search to have paid for them (deep_words_allowed).
  static constexpr Sum kDeepReachAtOnce = 511;
  static constexpr std::size_t kMostDeepWords = std::size_t{1} << 22;
  // What building the tables costs, in words a step of the search.
  static constexpr std::size_t kDeepWordsPerStep = 8;
  // The steps a size's search takes before the deep tables are tried.
  static constexpr std::size_t kStepsBeforeDeep = std::size_t{1} << 12;
  static constexpr std::size_t kLeastDeepWait = std::size_t{1} << 12;
  std::optional<TopEdgeTables> deep_tables_;
  std::vector<std::size_t> deep_candidates_;
  std::vector<Weight> deep_weights_;
  std::size_t deep_from_ = 0;
  Sum deep_floor_ = 0;
  std::size_t steps_at_pack_ = 0;     // steps_ when the last rucksack was packed
  std::size_t deep_build_steps_ = 0;  // what the deep builds since then cost
  std::size_t deep_unpacked_ = 0;
  std::size_t next_deep_try_ = 0;
  std::size_t deep_wait_ = kLeastDeepWait;
  std::array<TopGroupsTable, TopGroups::kMostSize - 1> top_groups_;  // of two, three and four
  // The table of the few heaviest items, and what it holds for: groups
  // from few_from_ on whose items weigh few_floor_ or more.
  std::optional<FewItemGroups> few_;
  std::size_t few_from_ = 0;
  Sum few_floor_ = kNoFloor;
  std::size_t least_few_items_;
  std::size_t least_few_wait_;
  std::size_t next_few_try_;
  std::size_t least_groups_for_batches_;
  std::size_t few_wait_ = least_few_wait_;
};

}  // namespace

bool fallback_pass(Pool& pool, Sum t, FallbackEagerness eagerness, std::size_t budget) {
  Sweep sweep(pool, t, eagerness, budget);
  sweep.run();
  pool.set_last_pass_steps(sweep.steps());
  return !sweep.over_budget();
}

}  // namespace packing::fast
