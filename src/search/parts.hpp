// The pieces of the fast engine: the pool of items being packed, the
// techniques that each run one pass at a target weight and can name the
// next target worth a pass, and the shortcuts that settle passes without a
// search. Internal to the search; main never sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "search/group_sums.hpp"
#include "search/search.hpp"

namespace packing::fast {

// The items during a search. A weight of 0 marks an item that is packed or
// was 0 from the start; either way it can never join a rucksack.
class Pool {
 public:
  Pool(std::span<const Weight> weights, const RucksackSink& sink);

  [[nodiscard]] const std::vector<Weight>& weights() const { return weights_; }
  [[nodiscard]] Sum remaining() const { return remaining_; }
  // Item indices (0-based, increasing) that can still join a rucksack.
  [[nodiscard]] const std::vector<std::size_t>& available() const;
  // The same items by weight, lightest first, and by index among equals;
  // sorted once, when first asked for.
  [[nodiscard]] const std::vector<std::size_t>& available_by_weight() const;
  [[nodiscard]] std::size_t available_count() const { return available_count_; }
  [[nodiscard]] bool has_negative() const { return negatives_ > 0; }
  // The rucksacks packed so far.
  [[nodiscard]] std::size_t rucksacks() const { return number_; }
  // The steps the last pass took, as its technique counts them: a guide
  // to how long the search for the next target may take.
  [[nodiscard]] std::size_t last_pass_steps() const { return last_pass_steps_; }
  void set_last_pass_steps(std::size_t steps) { last_pass_steps_ = steps; }
  // How many items each weight has on average, rounded down. Found out
  // when first asked for.
  [[nodiscard]] std::size_t copies_per_weight() const;
  // The heaviest weight still unpacked.
  [[nodiscard]] Weight heaviest() const { return weights_[available_by_weight().back()]; }
  // The total of the positive weights still unpacked: no group reaches more.
  [[nodiscard]] Sum positive_total() const { return positive_total_; }
  // The total of the negative ones: no group reaches less.
  [[nodiscard]] Sum negative_total() const { return remaining_ - positive_total_; }

  // Every pair, or every group of three, of the unpacked items by its sum,
  // once scanning for such groups has cost about as much as building them;
  // nothing before or where the items are too many.
  [[nodiscard]] const PairSums* pair_sums() const {
    return pairs_.table ? &*pairs_.table : nullptr;
  }
  [[nodiscard]] const TripleSums* triple_sums() const {
    return triples_.table ? &*triples_.table : nullptr;
  }
  // For more items than the tables of pairs and groups of three take,
  // filters of the sums of every such group of them, built on the same
  // terms: whether they rule out that two or three unpacked items add up
  // to s, which a scan would try one by one; false where there is no
  // filter or it cannot tell.
  [[nodiscard]] bool no_pair_adds_up_to(Sum s) const { return pair_filter_.rules_out(s); }
  [[nodiscard]] bool no_triple_adds_up_to(Sum s) const { return triple_filter_.rules_out(s); }
  // The filter of pair sums or of the sums of groups of three, where there
  // is one: a sum up to `most` that it lacks belongs to no such group of
  // unpacked items.
  struct GroupFilter {
    const PresenceFilter* sums;
    Sum least;
    Sum most;
    [[nodiscard]] bool may_reach(Sum s) const { return s > most || s < least || sums->may_hold(s); }
  };
  [[nodiscard]] std::optional<GroupFilter> pair_filter() const {
    return group_filter(pair_filter_);
  }
  [[nodiscard]] std::optional<GroupFilter> triple_filter() const {
    return group_filter(triple_filter_);
  }
  // Asks for what a search for a pair or a group of three adding up to s
  // reads first in its table, where there is one.
  void prefetch_pair_search(Sum s) const { prefetch_search(pairs_, s); }
  void prefetch_triple_search(Sum s) const { prefetch_search(triples_, s); }
  // For tests: no table of pairs or groups of three is built, so that their
  // filters of sums serve small stores too.
  void leave_out_group_tables() { group_tables_ = false; }
  // For tests: filters of sums hold no more than `groups` groups, so that
  // small stores too get filters of only their lighter groups.
  void limit_filters(std::size_t groups) { most_filtered_groups_ = groups; }
  // How filters of sums are built anew: on a thread of their own where
  // they are large and the process may use two processors or more, else on
  // the search's own thread; or (for tests) on a thread of their own
  // always, each put in place once the next rucksack is packed.
  enum class FilterBuilds { automatic, in_background };
  void build_filters(FilterBuilds builds) { filter_builds_ = builds; }
  // Meet in the middle over the groups up to the target, where their
  // halves did not fit: not tried again before a few more items are packed
  // (each item packed takes a large share of the groups with it).
  void give_up_bounded_meet() { bounded_meet_given_up_at_ = available_count_; }
  [[nodiscard]] bool bounded_meet_given_up() const {
    return available_count_ + kBoundedMeetRetryItems > bounded_meet_given_up_at_;
  }
  // Counts the steps of a scan for the last two or three items in a pass
  // at target t; their filters hold the groups up to t. A scan for a whole
  // group asks a filter about t alone, once a sweep, and counts towards the
  // tables only: filling a filter of 2^26 groups of three, or counting
  // them to find it too large, costs far more than the one answer.
  void count_pair_scans(std::size_t steps, Sum t, bool whole_group) {
    install_finished_builds();
    count_scans(pairs_, pair_filter_, steps, 4);
    if (!whole_group) count_filter_scans(pairs_, pair_filter_, steps, t);
  }
  void count_triple_scans(std::size_t steps, Sum t, bool whole_group) {
    install_finished_builds();
    count_scans(triples_, triple_filter_, steps, 1);
    if (!whole_group) count_filter_scans(triples_, triple_filter_, steps, t);
  }

  // Emits one rucksack of target t (items 0-based, increasing) and packs it.
  void pack(std::vector<std::size_t> items, Sum t);

  // Room for the fallback's table of failed branches, kept from pass to
  // pass and left clear by each.
  [[nodiscard]] std::vector<std::uint32_t>& failed_branch_room() { return failed_branch_room_; }

 private:
  std::vector<Weight> weights_;
  Sum remaining_ = 0;
  Sum positive_total_ = 0;
  std::size_t negatives_ = 0;
  mutable std::optional<std::size_t> copies_per_weight_;
  std::size_t last_pass_steps_ = 0;
  std::size_t available_count_ = 0;
  // The available items, with packed ones dropped only when next asked for,
  // so that a pass over a few items left of many costs only those few.
  mutable std::vector<std::size_t> live_;
  mutable std::vector<std::size_t> by_weight_;
  std::vector<std::uint32_t> failed_branch_room_;
  template <std::size_t Size>
  struct GroupTable {
    std::optional<GroupSums<Size>> table;
    std::size_t scans = 0;
  };

  GroupTable<2> pairs_;
  GroupTable<3> triples_;
  bool group_tables_ = true;
  // The most groups a filter of sums takes: 128 MB, every pair of 11585
  // items or every group of three of 740. Where the groups up to the
  // target are more, it takes the lighter ones.
  static constexpr std::size_t kMostFilteredGroups = (std::size_t{1} << 26) - 4;
  std::size_t most_filtered_groups_ = kMostFilteredGroups;
  static constexpr std::size_t kBoundedMeetRetryItems = 4;
  std::size_t bounded_meet_given_up_at_ = SIZE_MAX - kBoundedMeetRetryItems;
  FilterBuilds filter_builds_ = FilterBuilds::automatic;
  // A filter being built on a thread of its own (defined with the builds).
  struct FilterBuild;
  struct SumFilter {
    std::optional<PresenceFilter> filter;
    // The sums it holds every group of: from least to most.
    Sum least = std::numeric_limits<Sum>::min();
    Sum most = 0;
    std::size_t items = 0;
    std::size_t scans = 0;
    // A filter of pairs keeps the weights of its items, lightest first,
    // to tell about how many of its pairs packing an item takes with it;
    // `lost` adds them up (a pair of two packed items twice).
    std::vector<Sum> weights;
    std::size_t groups = 0;
    std::size_t lost = 0;
    // The build under way, if any: until it is done the filter above
    // answers, as it held every group of the items it was built from.
    std::shared_ptr<FilterBuild> pending;
    [[nodiscard]] bool rules_out(Sum s) const {
      return filter && least <= s && s <= most && !filter->may_hold(s);
    }
    void count_lost_pairs(Sum w);
  };
  SumFilter pair_filter_;
  SumFilter triple_filter_;
  // Builds the table once the scans it would spare have cost `cost_share`
  // times the groups it holds, and again once half its items are packed.
  // The filter of the same groups goes first: the table has one of its own,
  // and with both at once the peak of 10^4 items up to 10^9 at 2^31 - 1
  // was 403 MB, against 276 MB.
  template <std::size_t Size>
  void count_scans(GroupTable<Size>& groups, SumFilter& sums, std::size_t steps,
                   std::size_t cost_share);
  // Builds the filter once the scans it would spare have taken as many
  // steps as there are groups, and again once an eighth of its items are
  // packed; none while the table is there, which has a filter of its own.
  template <std::size_t Size>
  void count_filter_scans(const GroupTable<Size>& groups, SumFilter& sums, std::size_t steps,
                          Sum t);
  // Builds the filter of the groups of unpacked items adding up to most or
  // less, where it pays.
  template <std::size_t Size>
  void build_filter(SumFilter& sums, Sum most);
  // Whether a filter of up to `groups` groups is built on a thread of its own.
  [[nodiscard]] bool builds_in_background(std::size_t groups) const;
  // Puts the filters whose builds are done in place of the old ones; at_pack
  // where a rucksack was just packed.
  void install_finished_builds(bool at_pack = false);
  template <std::size_t Size>
  void install(SumFilter& sums, FilterBuild& build);
  static std::optional<GroupFilter> group_filter(const SumFilter& sums) {
    if (!sums.filter) return std::nullopt;
    return GroupFilter{&*sums.filter, sums.least, sums.most};
  }
  template <std::size_t Size>
  static void prefetch_search(const GroupTable<Size>& groups, Sum s) {
    if (groups.table) groups.table->prefetch(s);
  }
  std::size_t number_ = 0;
  const RucksackSink& sink_;
};

// Fills a filter laid out in the order of its values (exact or by range)
// with every sum of two of the weights (increasing) from the filter's
// least value up to `heaviest`, and an exact one with nothing else, a
// stretch of `stretch` sums at a time (a multiple of 64; as many words
// where a word takes more than 64 sums) on up to `threads` threads: the
// same bits whatever the stretch and the threads. The filter may come
// uncleared; what it held before is gone.
inline constexpr Sum kPairFillStretch = Sum{1} << 21;  // 256 KB of the filter
// A stop asked for leaves the filter unfinished.
void fill_pair_sums(PresenceFilter& filter, std::span<const Sum> weights, Sum heaviest,
                    std::size_t threads, Sum stretch = kPairFillStretch,
                    const std::stop_token& stop = std::stop_token{});

// Meet in the middle: any weights, as long as few items are available.
inline constexpr std::size_t kMeetMaxItems = 42;
// Up to this many items the automatic choice is meet in the middle even when
// a table would apply: 2^12 groups per half cost less than any table.
inline constexpr std::size_t kSmallPoolItems = 24;
[[nodiscard]] bool meet_applies(const Pool& pool);
void meet_pass(Pool& pool, Sum t);
[[nodiscard]] std::optional<Sum> meet_largest_reachable(const Pool& pool, Sum bound);
// Meet in the middle over only the groups of each half that add up to at
// most the target, for weights all positive and more items than the halves
// of every group take: where the target is small beside the items' total,
// such groups are a few of all. Up to 64 items (32 a half, a bit each in a
// group's mask), and up to kBoundedMeetMostGroups groups a half.
inline constexpr std::size_t kBoundedMeetMaxItems = 64;
inline constexpr std::size_t kBoundedMeetMostGroups = std::size_t{1} << 21;
[[nodiscard]] bool bounded_meet_applies(const Pool& pool);
// The pass at t; false where the halves did not fit, or the pass's
// rucksacks came to cost more than the halves did, and the rest of the
// pass is left to another technique (the rucksacks packed so far stand).
bool bounded_meet_pass(Pool& pool, Sum t);
// The largest sum at most bound that a group reaches into best (nothing
// where none does); false where the halves do not fit.
bool bounded_meet_largest_reachable(const Pool& pool, Sum bound, std::optional<Sum>& best);

// Tables over sums: positive weights and a target small enough to index,
// or weights of both signs whose tables are small.
inline constexpr Sum kTableMaxSum = Sum{1} << 22;
[[nodiscard]] bool table_applies(const Pool& pool, Sum t);
// Words of suffix tables of every count and sum small enough that one
// build settles a pass at once (32 MB), whatever the store's shape; over
// weights of both signs, which no other table serves, up to 128 MB.
inline constexpr std::size_t kSmallTableWords = std::size_t{1} << 22;
inline constexpr std::size_t kSmallSignedTableWords = std::size_t{1} << 24;
// The words of the suffix tables of every count and sum up to t over the
// items at hand (of both signs, from the negative weights' total to t less
// it); SIZE_MAX where they are more than the limit for such items.
[[nodiscard]] std::size_t small_table_words(const Pool& pool, Sum t);
[[nodiscard]] inline bool small_tables_apply(const Pool& pool, Sum t) {
  return small_table_words(pool, t) != SIZE_MAX;
}
// The table path searches item by item, with suffix tables for one group
// size where they fit in memory and counts per weight where few weights
// occur; tests force suffix tables for whole passes, the bare search, or
// the counts, or a search that hands over to tables at its first step, or
// the counts with so short a search through their rows that most answers
// come from rebuilt rows or a fresh count.
enum class TableMode {
  automatic,
  suffix_tables,
  search,
  counts,
  search_then_tables,
  counts_short_search
};
void table_pass(Pool& pool, Sum t, TableMode mode);
// When no two items fit into t and no weight is negative, every pass from
// t on packs single items only: one sort settles them all.
[[nodiscard]] bool only_single_items(const Pool& pool, Sum t);
// Runs the pass at t and every later pass, for a pool of single items.
void pack_single_items(Pool& pool, Sum t);
// When no four items fit into t, no weight is negative and only a few
// items are light enough for a group of three, every pass from t on packs
// single items, pairs and groups of three of those few.
[[nodiscard]] bool only_small_groups(const Pool& pool, Sum t);
// Runs the pass at t and every later pass, for a pool of such groups.
void pack_small_groups(Pool& pool, Sum t);
// The one weight all available items share, if they do.
[[nodiscard]] std::optional<Weight> common_weight(const Pool& pool);
// The pass at t when every item weighs w > 0.
void pack_equal_weights(Pool& pool, Sum t, Weight w);
[[nodiscard]] std::optional<Sum> table_largest_reachable(const Pool& pool, Sum bound);

// What the fallback tries at once rather than where it pays (for tests):
// the tables near the top of a size's reach, at the start of every size
// they may serve; the search among few candidates wherever they are few;
// the tables of every group of a few items, from the
// pass's first step, over as few as four items; the batches against the
// filter of a table of pairs of any size.
struct FallbackEagerness {
  bool near_top_at_once = false;
  bool candidates_anywhere = false;
  bool few_items_at_once = false;
  bool table_batches_at_once = false;
};
// The sweep itself as a pruned depth-first search: works for every input.
// With a budget of steps it stops once it has taken them, and says so by
// returning false: the rucksacks it packed stand, and another technique
// can take the pass over where it stopped (packing never makes a smaller
// group reach the target, so the rest of the pass finds what the sweep
// would have found next).
bool fallback_pass(Pool& pool, Sum t, FallbackEagerness eagerness = {},
                   std::size_t budget = SIZE_MAX);
// The next target at most bound: the largest sum a group reaches where a
// search with the given effort finds it, and bound itself where it gives
// up, which is always a correct next target: a pass where no group reaches
// the target finds nothing, as every pass in between would. With effort 0
// it guesses at once.
[[nodiscard]] std::optional<Sum> fallback_next_target(const Pool& pool, Sum bound,
                                                      std::size_t effort);

// search_fast_via with the table path's mode forced as well.
void search_with_table_mode(std::span<const Weight> weights, Sum q, const RucksackSink& sink,
                            FastPath path, TableMode mode);

}  // namespace packing::fast
