// The fast engine's driver: the passes from q down, each run by the
// technique that suits the items still available, and the jump from one
// pass straight to the next target that some group can still reach.
#include <algorithm>
#include <numeric>
#include <utility>

#include "platform.hpp"
#include "search/parts.hpp"

namespace packing {
namespace fast {

namespace {

// Copies per weight from which tables over sums serve every target.
inline constexpr std::size_t kManyCopies = 32;

// Words of the rows over sums by item, n * t / 64, up to which the table
// path takes over a pass from the pruned search. Over more, the pass it
// takes over may cost it more than the search would have (20,000 items up
// to 1000 at q = 10^4, 3.1 million words: 0.46 s against 0.23 s; 10^5
// items up to 10^6 at q = max: 18 s against 1.0 s).
inline constexpr std::size_t kMostRowWordsAfterSearch = std::size_t{1} << 20;

// Whether tables over sums can take a pass over from the pruned search:
// where they are small, and where they apply to positive weights that are
// few against the target.
bool tables_after_search_apply(const Pool& pool, Sum t) {
  if (small_tables_apply(pool, t)) return true;
  if (pool.has_negative() || !table_applies(pool, t)) return false;
  const auto row = static_cast<std::size_t>(std::min(t, pool.positive_total())) / 64 + 1;
  return pool.available_count() <= kMostRowWordsAfterSearch / row;
}

// The technique the automatic choice picks for the items at hand.
FastPath choose_automatic(const Pool& pool, Sum t) {
  // Few items: meet in the middle is cheap and never depends on the sums.
  if (pool.available_count() <= kSmallPoolItems) return FastPath::meet_in_the_middle;
  // Tables over sums pay off where each weight has many copies, and where
  // weights repeat and the target is no heavier than the heaviest item, so
  // that groups stay small. With a handful of copies per weight and larger
  // targets the pruned search is the faster way to the same rucksacks
  // (10^5 items up to 10^4 at q = 2 * max: 5.4 s against more than 20 s);
  // over mostly distinct weights it is faster at any target. Meet in the
  // middle beyond that rebuilds millions of groups for every rucksack, where
  // the pruned search settles a pass in a few thousand steps.
  if (!pool.has_negative() && table_applies(pool, t)) {
    const std::size_t copies = pool.copies_per_weight();
    if (copies >= kManyCopies || (copies >= 2 && t <= pool.heaviest())) return FastPath::table;
  }
  // Elsewhere the pruned search hands a pass it has run long on to the
  // tables over sums, where they apply: it settles most such passes in
  // fewer steps than the tables cost, but may take millions over a store
  // whose sums are few (180 items of weights 1 to 180, most of them 1,
  // took 2.1 s at q = 888, and as long with an item of -1, where handing
  // the passes over took 0.01 s; 400 items, most of weight 7 or 1071, at
  // q = 4120 took 17.9 s, and 0.11 s that way).
  if (tables_after_search_apply(pool, t)) return FastPath::fallback_then_tables;
  // A few dozen items at a target far below their total have few groups up
  // to it (50 items up to 10^9 at 2^31 - 1: 0.9 s by the pruned search,
  // where the groups of its first pass are about a million).
  if (bounded_meet_applies(pool)) return FastPath::bounded_meet_in_the_middle;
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
    case FastPath::bounded_meet_in_the_middle:
      if (bounded_meet_applies(pool)) return FastPath::bounded_meet_in_the_middle;
      break;
    case FastPath::fallback_then_tables:
      if (tables_after_search_apply(pool, t)) return FastPath::fallback_then_tables;
      break;
    case FastPath::fallback:
    case FastPath::fallback_guessing:
    case FastPath::fallback_without_group_tables:
      return FastPath::fallback;
    case FastPath::fallback_near_top:
    case FastPath::fallback_eager:
      return wanted;
    case FastPath::automatic:
      break;
  }
  return choose_automatic(pool, t);
}

// The steps the pruned search takes on a pass the automatic choice gives to
// meet in the middle over the groups up to the target, before the halves
// are built: most such passes take far fewer (50 items up to 10^6 at
// 10 * max: 0.02 s in all, where building halves that then do not fit took
// 0.1 s), and halves of a million groups cost about as much as these.
inline constexpr std::size_t kStepsBeforeBoundedMeet = std::size_t{1} << 20;

// The steps the pruned search takes before the halves are built, where it
// goes first: none where the technique is forced.
std::size_t steps_before_bounded_meet(FastPath wanted) {
  return wanted == FastPath::bounded_meet_in_the_middle ? 0 : kStepsBeforeBoundedMeet;
}

// The steps the pruned search takes on a pass before the tables over sums
// take over: where the tables of every count and sum are small, about what
// building them costs, a millisecond at least; else more. Forced, a few,
// so that tests see passes begun by the one and ended by the other.
inline constexpr std::size_t kStepsBeforeSmallTables = std::size_t{1} << 15;
inline constexpr std::size_t kTableWordsPerStep = 16;
inline constexpr std::size_t kStepsBeforeTables = std::size_t{1} << 21;
inline constexpr std::size_t kForcedStepsBeforeTables = 64;
std::size_t steps_before_tables(const Pool& pool, Sum t, FastPath wanted) {
  if (wanted == FastPath::fallback_then_tables) return kForcedStepsBeforeTables;
  const std::size_t words = small_table_words(pool, t);
  if (words == SIZE_MAX) return kStepsBeforeTables;
  return std::max(kStepsBeforeSmallTables, words / kTableWordsPerStep);
}

void run_pass(Pool& pool, Sum t, FastPath path, FastPath wanted, TableMode mode) {
  switch (path) {
    case FastPath::table:
      table_pass(pool, t, mode);
      return;
    case FastPath::meet_in_the_middle:
      meet_pass(pool, t);
      return;
    case FastPath::fallback_then_tables:
      if (fallback_pass(pool, t, {}, steps_before_tables(pool, t, wanted))) return;
      table_pass(pool, t, mode);
      return;
    case FastPath::bounded_meet_in_the_middle:
      if (fallback_pass(pool, t, {}, steps_before_bounded_meet(wanted))) return;
      if (bounded_meet_pass(pool, t)) return;
      pool.give_up_bounded_meet();
      fallback_pass(pool, t, {});
      return;
    default:
      fallback_pass(pool, t,
                    {.near_top_at_once = path == FastPath::fallback_near_top,
                     .candidates_anywhere = path == FastPath::fallback_near_top,
                     .few_items_at_once = path == FastPath::fallback_eager,
                     .table_batches_at_once = path == FastPath::fallback_eager});
      return;
  }
}

std::optional<Sum> next_target(const Pool& pool, Sum bound, FastPath path, FastPath wanted,
                               std::size_t effort) {
  switch (path) {
    case FastPath::table:
      return table_largest_reachable(pool, bound);
    case FastPath::fallback_then_tables:
      // One table of the sums below the bound where that is small, or where
      // the search ran long on the last pass, as it would on this: over
      // many short passes the table costs more than the search for them.
      if (small_tables_apply(pool, bound) || pool.last_pass_steps() >= kStepsBeforeTables)
        return table_largest_reachable(pool, bound);
      return fallback_next_target(pool, bound, effort);
    case FastPath::meet_in_the_middle:
      return meet_largest_reachable(pool, bound);
    case FastPath::bounded_meet_in_the_middle: {
      // The halves where the last pass needed them, as they cost about as
      // much as the pass did.
      std::optional<Sum> best;
      if (pool.last_pass_steps() >= steps_before_bounded_meet(wanted) &&
          bounded_meet_largest_reachable(pool, bound, best))
        return best;
      return fallback_next_target(pool, bound, effort);
    }
    default:
      return fallback_next_target(pool, bound, effort);
  }
}

// The most groups the filters of sums take on the path without tables of
// groups: stores of a few dozen items then have more.
inline constexpr std::size_t kTestFilterGroups = 1024;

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
  if (only_single_items(pool, t)) {
    pack_single_items(pool, t);
    return false;
  }
  if (only_small_groups(pool, t)) {
    pack_small_groups(pool, t);
    return false;
  }
  run_pass(pool, t, choose(pool, t, path), path, mode);
  return true;
}

// The highest target the pass after the pass at t may take: the clamp to
// the remaining weight and the lowering only ever happen at the end of a
// pass.
Sum bound_after(const Pool& pool, Sum t) { return std::min(t - 1, pool.remaining()); }

// The target of the next pass that can find a rucksack, after the pass at
// t, at most bound_after(pool, t): every target in between would find
// nothing.
std::optional<Sum> target_after(const Pool& pool, Sum t, FastPath path, std::size_t effort) {
  const Sum bound = bound_after(pool, t);
  if (bound <= 0) return std::nullopt;
  if (!pool.has_negative() && bound >= pool.positive_total()) {
    if (pool.positive_total() <= 0) return std::nullopt;
    return pool.positive_total();
  }
  // A store of one weight reaches the multiples of it and nothing else: a
  // search over its equal magnitudes would try the same sums in every
  // order, and passes at the targets it gave up on would find nothing.
  if (const std::optional<Weight> w = common_weight(pool); w && *w > 0) {
    const Sum reached = bound / *w * *w;
    if (reached <= 0) return std::nullopt;
    return reached;
  }
  return next_target(pool, bound, choose(pool, bound, path), path, effort);
}

// The largest factor all the weights share: 0 where every one is 0.
Sum common_factor(std::span<const Weight> weights) {
  Sum factor = 0;
  for (const Weight w : weights) factor = std::gcd(factor, Sum{w});
  return factor;
}

// Where every weight is a multiple of g, so is every group's sum and the
// remaining weight, and a pass at a target g does not divide finds
// nothing. From such a target t the passes go down one unit at a time, or
// jump to the remaining weight where that is less, until they reach the
// lesser of the multiple of g below t and the remaining weight; from a
// multiple of g they reach the lesser of the next multiple down and the
// remaining weight. So the run is the run of the store divided by g from
// this target on, every sum times g: the divided store's total is the
// remaining weight over g.
Sum divided_capacity(Sum q, Sum g, Sum divided_total) {
  if (q % g == 0) return q / g;
  return std::min(q / g, divided_total);
}

// The passes from q down on the items of the pool.
void run_passes(Pool& pool, Sum q, Sum factor, FastPath path, TableMode mode) {
  // The first pass runs at q itself, however far above the total it lies.
  // A pass that found nothing ran at a target the jump only guessed: the
  // next jump then searches twice as hard, so that a run of empty passes
  // stays short. A pass at the very bound of its jump that found groups
  // makes the next jump a guess at its bound, with no search at all: on a
  // dense store nearly every bound is reached, and the search that proves
  // it costs about as much as the pass (10^5 items up to 10^9 at q = max:
  // its first three hundred passes or so, before groups of four no longer
  // fit, each took the search's whole allowance to give up or to meet the
  // bound; 55.9 billion instructions against 60.0 on one processor under
  // cachegrind, 10^4 and 1000 items up to 10^9 at q = max 1.5% and 2.5%
  // fewer).
  const bool guess = path == FastPath::fallback_guessing;
  std::size_t effort = guess ? 0 : 1;
  bool at_bound = false;
  for (std::optional<Sum> t = q; t && *t > 0;) {
    note_target(*t * factor);
    const std::size_t found = pool.rucksacks();
    if (!pass_at(pool, *t, path, mode)) return;
    if (!guess)
      effort = pool.rucksacks() > found ? (at_bound ? 0 : 1)
                                        : std::clamp<std::size_t>(2 * effort, 1, kMostEffort);
    const Sum bound = bound_after(pool, *t);
    t = target_after(pool, *t, path, effort);
    at_bound = t == bound;
  }
}

// The automatic choice packs a store whose weights share a factor as the
// store divided by it: its tables over sums are that many times smaller
// (401 items, 301 of weight 7 and 87 of 2086, with an item of -21, at
// q = 15874: 45 s for the engine, against 0.009 s). Forced techniques take
// the weights as they are, so that tests see them over large sums.
void search_divided(std::span<const Weight> weights, Sum q, Sum factor, const RucksackSink& sink) {
  std::vector<Weight> divided;
  divided.reserve(weights.size());
  for (const Weight w : weights) divided.push_back(static_cast<Weight>(w / factor));
  const RucksackSink times_factor = [&](const Rucksack& r) {
    Rucksack scaled = r;
    scaled.sum *= factor;
    sink(scaled);
  };
  Pool pool(divided, times_factor);
  run_passes(pool, divided_capacity(q, factor, pool.remaining()), factor, FastPath::automatic,
             TableMode::automatic);
}

}  // namespace

void search_with_table_mode(std::span<const Weight> weights, Sum q, const RucksackSink& sink,
                            FastPath path, TableMode mode) {
  if (q <= 0) return;  // no pass at all, and no pool to set up
  if (path == FastPath::automatic && mode == TableMode::automatic) {
    if (const Sum factor = common_factor(weights); factor > 1) {
      search_divided(weights, q, factor, sink);
      return;
    }
  }
  Pool pool(weights, sink);
  if (path == FastPath::fallback_without_group_tables) {
    pool.leave_out_group_tables();
    pool.limit_filters(kTestFilterGroups);
    pool.build_filters(Pool::FilterBuilds::in_background);
  }
  run_passes(pool, q, 1, path, mode);
}

}  // namespace fast

namespace {

// The stack the search may need: the fallback goes a call deeper for each
// item of a group (about 460 bytes a call in a release build, several times
// that with sanitizers), as does the search for the next target; 4 KB an
// item, up to 4 GB of address space (1 GB where addresses have 32 bits),
// reserved rather than used.
std::size_t search_stack_bytes(std::size_t items) {
  constexpr std::size_t kBase = std::size_t{16} << 20;
  constexpr std::size_t kPerItem = std::size_t{4} << 10;
  constexpr std::size_t kMost = std::size_t{1} << (sizeof(std::size_t) > 4 ? 32 : 30);
  return items > (kMost - kBase) / kPerItem ? kMost : kBase + kPerItem * items;
}

// Up to this many items the deepest search fits a main thread's stack of
// 1 MB twice over, and runs where it is called: a thread of its own costs
// more than most such searches (under Wine, where threads with large
// stacks are slow to start, a test of thousands of small searches went
// from seconds to more than a minute).
inline constexpr std::size_t kMostItemsOnCallersStack = 1000;

}  // namespace

void search_fast_via(std::span<const Weight> weights, Sum q, const RucksackSink& sink,
                     FastPath path) {
  const auto search = [&] {
    fast::search_with_table_mode(weights, q, sink, path, fast::TableMode::automatic);
  };
  if (weights.size() <= kMostItemsOnCallersStack)
    search();
  else
    run_with_stack(search_stack_bytes(weights.size()), search);
}

void search_fast(std::span<const Weight> weights, Sum q, const RucksackSink& sink) {
  search_fast_via(weights, q, sink, FastPath::automatic);
}

}  // namespace packing
