// The fast engine's driver: the passes from q down, each run by the
// technique that suits the items still available, and the jump from one
// pass straight to the next target that some group can still reach.
#include <algorithm>
#include <numeric>
#include <utility>

#include "search/parts.hpp"

namespace packing {
namespace fast {

Pool::Pool(std::span<const Weight> weights, const RucksackSink& sink)
    : weights_(weights.begin(), weights.end()),
      remaining_(std::accumulate(weights.begin(), weights.end(), Sum{0})),
      sink_(sink) {
  live_.reserve(weights_.size());
  for (std::size_t i = 0; i < weights_.size(); ++i) {
    const Weight w = weights_[i];
    if (w == 0) continue;
    live_.push_back(i);
    if (w < 0)
      ++negatives_;
    else
      positive_total_ += w;
  }
  available_count_ = live_.size();
  std::vector<Weight> sorted;
  sorted.reserve(live_.size());
  for (const std::size_t i : live_) sorted.push_back(weights_[i]);
  std::sort(sorted.begin(), sorted.end());
  const auto distinct =
      static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
  mostly_distinct_ = 2 * distinct >= sorted.size();
}

const std::vector<std::size_t>& Pool::available() const {
  if (live_.size() != available_count_)
    std::erase_if(live_, [this](std::size_t i) { return weights_[i] == 0; });
  return live_;
}

const std::vector<std::size_t>& Pool::available_by_weight() const {
  if (by_weight_.empty() && available_count_ > 0) {
    by_weight_ = available();
    std::sort(by_weight_.begin(), by_weight_.end(), [this](std::size_t a, std::size_t b) {
      return weights_[a] != weights_[b] ? weights_[a] < weights_[b] : a < b;
    });
  }
  if (by_weight_.size() != available_count_)
    std::erase_if(by_weight_, [this](std::size_t i) { return weights_[i] == 0; });
  return by_weight_;
}

void Pool::count_pair_scans(std::size_t steps) {
  pair_scans_ += steps;
  const std::size_t items = available_count_;
  if (items < 2 || !PairSums::fits(items)) return;
  // Built again once half the items it holds are packed.
  if (pairs_ && 2 * items > pairs_->items()) return;
  if (pair_scans_ < 4 * items * items) return;
  pairs_.emplace(weights_, available());
  pair_scans_ = 0;
}

void Pool::pack(std::vector<std::size_t> items, Sum t) {
  for (std::size_t& i : items) {
    const Weight w = weights_[i];
    remaining_ -= w;
    if (w < 0)
      --negatives_;
    else
      positive_total_ -= w;
    weights_[i] = 0;
    ++i;  // the rucksack lists item numbers, which start at 1
  }
  available_count_ -= items.size();
  sink_(Rucksack{++number_, std::move(items), t});
}

namespace {

// The technique the automatic choice picks for the items at hand.
FastPath choose_automatic(const Pool& pool, Sum t) {
  // Few items: meet in the middle is cheap and never depends on the sums.
  if (pool.available_count() <= kSmallPoolItems) return FastPath::meet_in_the_middle;
  // Tables over sums pay off where weights repeat; over mostly distinct
  // weights the pruned search is the faster way to the same rucksacks.
  // Meet in the middle beyond that rebuilds millions of groups for every
  // rucksack, where the pruned search settles a pass in a few thousand steps.
  if (table_applies(pool, t) && !pool.mostly_distinct()) return FastPath::table;
  return FastPath::fallback;
}

// The technique for the coming pass (or jump). A forced one that cannot
// handle the items at hand gives way to the automatic choice for this pass:
// the result is the same, and the forced fallback would walk a target of
// 10^9 down one unit per pass.
FastPath choose(const Pool& pool, Sum t, FastPath wanted) {
  switch (wanted) {
    case FastPath::table:
      if (table_applies(pool, t)) return FastPath::table;
      break;
    case FastPath::meet_in_the_middle:
      if (meet_applies(pool)) return FastPath::meet_in_the_middle;
      break;
    case FastPath::fallback:
    case FastPath::fallback_guessing:
      return FastPath::fallback;
    case FastPath::automatic:
      break;
  }
  return choose_automatic(pool, t);
}

void run_pass(Pool& pool, Sum t, FastPath path, TableMode mode) {
  switch (path) {
    case FastPath::table:
      table_pass(pool, t, mode);
      return;
    case FastPath::meet_in_the_middle:
      meet_pass(pool, t);
      return;
    default:
      fallback_pass(pool, t);
      return;
  }
}

std::optional<Sum> next_target(const Pool& pool, Sum bound, FastPath path, std::size_t effort) {
  switch (path) {
    case FastPath::table:
      return table_largest_reachable(pool, bound);
    case FastPath::meet_in_the_middle:
      return meet_largest_reachable(pool, bound);
    default:
      return fallback_next_target(pool, bound, effort);
  }
}

// The one weight all available items share, if they do.
std::optional<Weight> common_weight(const Pool& pool) {
  const std::vector<std::size_t>& items = pool.available();
  if (items.empty()) return std::nullopt;
  const Weight w = pool.weights()[items.front()];
  for (const std::size_t i : items)
    if (pool.weights()[i] != w) return std::nullopt;
  return w;
}

// When every item weighs w > 0, only groups of t / w items reach t, and the
// first such group in sweep order is always the first items still unpacked.
void pack_equal_weights(Pool& pool, Sum t, Weight w) {
  if (t % w != 0) return;
  const auto size = static_cast<std::size_t>(t / w);
  const std::vector<std::size_t> items = pool.available();
  for (std::size_t first = 0; first + size <= items.size(); first += size)
    pool.pack({items.begin() + static_cast<std::ptrdiff_t>(first),
               items.begin() + static_cast<std::ptrdiff_t>(first + size)},
              t);
}

// The most the next target's search is multiplied by: by then it is exact.
inline constexpr std::size_t kMostEffort = std::size_t{1} << 40;

// Runs the pass at t; false when it settled every later pass as well.
bool pass_at(Pool& pool, Sum t, FastPath path, TableMode mode) {
  // With no negative weight the total is reached by all the items
  // together and by no other group, whatever the technique.
  if (!pool.has_negative() && t == pool.positive_total()) {
    pool.pack(pool.available(), t);
    return false;
  }
  // Above the total of the positive weights no group reaches t.
  if (t > pool.positive_total()) return true;
  if (const std::optional<Weight> w = common_weight(pool); w && *w > 0) {
    pack_equal_weights(pool, t, *w);
    return true;
  }
  const FastPath chosen = choose(pool, t, path);
  if (chosen == FastPath::table && only_single_items(pool, t)) {
    pack_single_items(pool, t);
    return false;
  }
  run_pass(pool, t, chosen, mode);
  return true;
}

// The target of the next pass that can find a rucksack, after the pass at
// t: the clamp to the remaining weight and the lowering only ever happen at
// the end of a pass, and every target in between would find nothing.
std::optional<Sum> target_after(const Pool& pool, Sum t, FastPath path, std::size_t effort) {
  const Sum bound = std::min(t - 1, pool.remaining());
  if (bound <= 0) return std::nullopt;
  if (!pool.has_negative() && bound >= pool.positive_total()) {
    if (pool.positive_total() <= 0) return std::nullopt;
    return pool.positive_total();
  }
  return next_target(pool, bound, choose(pool, bound, path), effort);
}

}  // namespace

void search_with_table_mode(std::span<const Weight> weights, Sum q, const RucksackSink& sink,
                            FastPath path, TableMode mode) {
  if (q <= 0) return;  // no pass at all, and no pool to set up
  Pool pool(weights, sink);
  // The first pass runs at q itself, however far above the total it lies.
  // A pass that found nothing ran at a target the jump only guessed: the
  // next jump then searches twice as hard, so that a run of empty passes
  // stays short.
  const bool guess = path == FastPath::fallback_guessing;
  std::size_t effort = guess ? 0 : 1;
  for (std::optional<Sum> t = q; t && *t > 0; t = target_after(pool, *t, path, effort)) {
    note_target(*t);
    const std::size_t found = pool.rucksacks();
    if (!pass_at(pool, *t, path, mode)) return;
    if (!guess) effort = pool.rucksacks() > found ? 1 : std::min(2 * effort, kMostEffort);
  }
}

}  // namespace fast

void search_fast_via(std::span<const Weight> weights, Sum q, const RucksackSink& sink,
                     FastPath path) {
  fast::search_with_table_mode(weights, q, sink, path, fast::TableMode::automatic);
}

void search_fast(std::span<const Weight> weights, Sum q, const RucksackSink& sink) {
  search_fast_via(weights, q, sink, FastPath::automatic);
}

}  // namespace packing
