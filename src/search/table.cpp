// Tables over sums, for positive weights and targets small enough to index:
// an item-by-item search that finds items by weight and prunes with bitsets
// of sums reachable by at most j items; from three items up, suffix tables
// of exact (count, sum) reach or counts per weight settle each next item.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <utility>

#include "search/counts.hpp"
#include "search/parts.hpp"
#include "search/sum_tables.hpp"

namespace packing::fast {
namespace {

// The usable items of a pass: those that are unpacked and no heavier than
// the target (all weights are positive here).
struct Usable {
  Usable(const Pool& pool, std::size_t target) {
    items.reserve(pool.available_count());
    weights.reserve(pool.available_count());
    for (const std::size_t i : pool.available()) {
      const Weight w = pool.weights()[i];
      if (static_cast<std::size_t>(w) > target) continue;
      items.push_back(i);
      weights.push_back(static_cast<std::uint32_t>(w));
    }
  }
  // The most items a group reaching target can have: the lightest, as many
  // as fit. The three lightest settle it when they do not fit together,
  // as they do not over most passes near the end of a run.
  [[nodiscard]] std::size_t most_items(std::size_t target) const {
    std::array<std::size_t, 3> lightest{SIZE_MAX, SIZE_MAX, SIZE_MAX};
    for (const std::uint32_t w : weights) {
      std::size_t v = w;
      for (std::size_t& l : lightest)
        if (v < l) std::swap(v, l);
    }
    std::size_t count = 0;
    std::size_t room = target;
    for (const std::size_t l : lightest) {
      if (l > room) return count;
      room -= l;
      ++count;
    }
    return lightest_fitting(target);
  }

  // Counts of each weight (all weights <= target here).
  [[nodiscard]] std::vector<std::size_t> weight_counts(std::size_t target) const {
    std::vector<std::size_t> counts(target + 1, 0);
    for (const std::uint32_t w : weights) ++counts[w];
    return counts;
  }

  [[nodiscard]] std::size_t lightest_fitting(std::size_t target) const {
    return most_items_of(weight_counts(target), target);
  }

  std::vector<std::size_t> items;      // pool indices, in order
  std::vector<std::uint32_t> weights;  // their weights
};

// Words of suffix tables a pass builds rather than search (32 MB), and the
// most it builds once a search has run out of steps (128 MB).
inline constexpr std::size_t kSuffixWords = std::size_t{1} << 22;
inline constexpr std::size_t kSuffixWordsAtMost = std::size_t{1} << 24;
// Candidates a search for one group size may try before tables take over.
inline constexpr std::size_t kSearchSteps = std::size_t{1} << 24;

// The smallest index >= i still free; removed indices are skipped by path
// halving, so a long run of taken items is crossed only once.
class NextFree {
 public:
  explicit NextFree(std::size_t n) : parent_(n + 1) {
    for (std::size_t i = 0; i <= n; ++i) parent_[i] = i;
  }
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void remove(std::size_t i) { parent_[i] = i + 1; }

 private:
  std::vector<std::size_t> parent_;
};

// Word operations a pass may spend on building its layers for one size.
inline constexpr std::size_t kLayerBudget = std::size_t{1} << 27;
// Levels of the search that remember the weights that failed there.
inline constexpr std::size_t kMemoBytes = std::size_t{1} << 25;
// Candidates tried in item order before a pair is looked for by weight.
inline constexpr std::size_t kPairScanSteps = 64;

class TableSweep {
 public:
  TableSweep(Pool& pool, Sum t, TableMode mode, Usable usable)
      : pool_(pool),
        target_(static_cast<std::size_t>(t)),
        mode_(mode),
        next_item_(0),
        next_slot_(0) {
    items_ = std::move(usable.items);
    weight_ = std::move(usable.weights);
    next_item_ = NextFree(items_.size());
    index_by_weight();
    memo_depths_ = std::max<std::size_t>(1, kMemoBytes / (8 * (target_ + 1)));
  }

  void run() {
    if (items_.empty()) return;
    const std::uint32_t heaviest = *std::max_element(weight_.begin(), weight_.end());
    for (std::size_t k = (target_ + heaviest - 1) / heaviest; k <= most_items(); ++k) {
      if (counts_decide(k)) {
        // The counts decide every larger size as well, and know the next
        // size with a group outright: no layers, no skipping size by size.
        by_counts_from(k);
        return;
      }
      if (k >= 3 && !prepare_layers(k)) continue;
      if (mode_ == TableMode::automatic && by_suffix_tables(k, kSuffixWords)) continue;
      if (sweep(k, search_steps(k))) continue;
      // The search ran out of steps: its rucksacks so far stand, and the
      // rest of this size goes to tables that cannot go astray, if any fit.
      if (by_suffix_tables(k, kSuffixWordsAtMost)) continue;
      if (by_counts_of_few(k)) continue;
      sweep(k, SIZE_MAX);
    }
  }

  // Steps the search may take for one size before tables take over.
  [[nodiscard]] std::size_t search_steps(std::size_t k) const {
    if (mode_ == TableMode::search_then_tables) return 1;
    if (mode_ != TableMode::automatic || k < 3) return SIZE_MAX;
    return kSearchSteps;
  }

 private:
  // Item slots sorted by weight, then by item order: the items of one weight
  // in order, so the first unpacked one after a given item is quick to find.
  void index_by_weight() {
    const std::size_t n = items_.size();
    weight_begin_.assign(target_ + 2, 0);
    for (const std::uint32_t w : weight_) ++weight_begin_[w + 1];
    for (std::size_t v = 1; v < weight_begin_.size(); ++v) weight_begin_[v] += weight_begin_[v - 1];
    count_.assign(target_ + 1, 0);
    by_weight_.assign(n, 0);
    slot_of_.assign(n, 0);
    std::vector<std::size_t> fill(weight_begin_.begin(), weight_begin_.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t slot = fill[weight_[i]]++;
      by_weight_[slot] = i;
      slot_of_[i] = slot;
      ++count_[weight_[i]];
    }
    next_slot_ = NextFree(n);
  }

  // The most items any group reaching the target can have: the lightest
  // unpacked items, as many as fit.
  [[nodiscard]] std::size_t most_items() const { return most_items_of(count_, target_); }

  // Builds the layers up to size k from the unpacked items; false when they
  // prove that no k items reach the target (smaller sizes are used up).
  bool prepare_layers(std::size_t k) {
    std::vector<std::uint32_t> unpacked;
    for (std::size_t i = next_item_.find(0); i < items_.size(); i = next_item_.find(i + 1))
      unpacked.push_back(weight_[i]);
    const std::size_t words = target_ / 64 + 1;
    const std::size_t top =
        std::min(k, kLayerBudget / std::max<std::size_t>(1, unpacked.size() * words));
    layers_ = top >= 2 ? Layers(unpacked, top, target_) : Layers();
    return layers_.maybe(k, target_);
  }

  // From three items up a search can go astray, as its tables do not know
  // where the items lie; suffix tables for this one size cannot, and fit
  // wherever the groups are short enough. Packs every group of k items.
  bool by_suffix_tables(std::size_t k, std::size_t words) {
    if (mode_ == TableMode::automatic ? k < 3 : mode_ != TableMode::search_then_tables)
      return false;
    std::vector<std::size_t> unpacked;
    std::vector<std::uint32_t> weights;
    for (std::size_t i = next_item_.find(0); i < items_.size(); i = next_item_.find(i + 1)) {
      unpacked.push_back(i);
      weights.push_back(weight_[i]);
    }
    if (!SuffixTables::fits(unpacked.size(), k, target_, words)) return false;
    SuffixTables tables(target_, weights, k);
    while (const std::optional<std::vector<std::size_t>> group = tables.take_next()) {
      chosen_.clear();
      for (const std::size_t i : *group) chosen_.push_back(unpacked[i]);
      pack();
    }
    return true;
  }

  // With few distinct weights the search can go astray just as well, but
  // the question "which weight can come next" is then one about the counts
  // per weight alone: the first unpacked item of any weight that some
  // smallest group of the unpacked items holds is the next item. Items
  // before it were passed over for good, so none of them can be one.
  // After a search ran out of steps, counts for up to kCountsAtMostWeights.
  bool by_counts_of_few(std::size_t k) {
    std::vector<std::size_t> present = present_weights();
    if (present.size() > kCountsAtMostWeights) return false;
    CountsOfWeights counts(std::move(present), target_, mode_);
    by_counts(counts, k);
    return true;
  }

  // Packs every group of k items or more, size by size; one set of counts
  // (and of rows) serves all sizes, as the pool only shrinks.
  void by_counts_from(std::size_t k) {
    CountsOfWeights counts(present_weights(), target_, mode_);
    counts.set(count_);
    for (std::optional<std::size_t> size = counts.smallest_group(target_, k, most_items()); size;
         size = counts.smallest_group(target_, *size + 1, most_items()))
      by_counts(counts, *size);
  }

  [[nodiscard]] bool counts_decide(std::size_t k) const {
    if (mode_ == TableMode::counts || mode_ == TableMode::counts_short_search) return true;
    if (mode_ != TableMode::automatic || k < 3) return false;
    const auto weights = static_cast<std::size_t>(
        std::count_if(count_.begin(), count_.end(), [](std::size_t c) { return c > 0; }));
    return weights <= kCountsMaxWeights || many_copies_in_large_groups(k, weights);
  }

  // Large groups of items that come in many copies of each weight: suffix
  // tables would grow with the items times the group size and be rebuilt up
  // to the last item of every group, while the rows of fewest items grow
  // only with the weights and are rarely rebuilt, as packing a few copies
  // seldom changes how few items make up a sum.
  [[nodiscard]] bool many_copies_in_large_groups(std::size_t k, std::size_t weights) const {
    // With very many copies even groups of three are better counted: the
    // suffix tables would be rebuilt over most of the store for each one.
    const std::size_t from_size =
        items_.size() >= kCountsManyCopies * weights ? 3 : kCountsFromGroupSize;
    return k >= from_size && items_.size() >= kCountsCopies * weights &&
           FewestByWeight::fits(weights, target_, kFewestEntries);
  }

  [[nodiscard]] std::vector<std::size_t> present_weights() const {
    std::vector<std::size_t> present;
    for (std::size_t v = 1; v <= target_; ++v)
      if (count_[v] > 0) present.push_back(v);
    return present;
  }

  // Packs every group of k items that reaches the target (smaller sizes are
  // used up), reading each off the counts. Every rucksack of this size lies
  // to the right of the one before in sweep order, so its first item is
  // looked for from the first item of the one before on.
  void by_counts(CountsOfWeights& counts, std::size_t k) {
    std::size_t from = 0;
    while (true) {
      counts.set(count_);
      if (!counts.reaches(target_, k)) return;
      chosen_.clear();
      std::size_t rest = target_;
      std::size_t after = from;
      for (std::size_t m = k; m > 0; --m) {
        const std::size_t item = next_item_by_counts(counts, after, rest, m);
        if (item == items_.size()) return;  // never: the counts promised a group
        if (m == k) from = item;
        after = item + 1;
        chosen_.push_back(item);
        rest -= weight_[item];
      }
      pack();
    }
  }

  // The next item of the group: the first one from item index `from` on
  // whose weight some group of m items of the rest of the pool, making up
  // rest, holds. The items before it that are still unpacked were passed
  // over for good, and so were all of its weight: one test per weight.
  // The number of items when there is none, which the counts rule out.
  std::size_t next_item_by_counts(CountsOfWeights& counts, std::size_t from, std::size_t rest,
                                  std::size_t m) {
    if (m == 1) {
      const std::optional<std::size_t> item = first_of_weight(rest, from);
      if (!item) return items_.size();
      counts.take(rest);
      return *item;
    }
    const std::uint64_t stamp = ++stamp_;
    if (tried_.size() <= target_) tried_.assign(target_ + 1, 0);
    std::size_t scanned = 0;
    for (std::size_t i = next_item_.find(from); i < items_.size(); i = next_item_.find(i + 1)) {
      if (++scanned > counts.values().size())
        return next_item_by_weights(counts, i, rest, m, stamp);
      const std::size_t w = weight_[i];
      if (w > rest || tried_[w] == stamp) continue;
      tried_[w] = stamp;
      if (counts.reaches_without(w, rest - w, m - 1)) return i;
    }
    return items_.size();
  }

  // The rest of next_item_by_counts() from item index i on, weight by
  // weight: late in a group few weights will do, and the scan item by item
  // would pass over thousands of items of weights already tried (10^5
  // items up to 100 at 10 * max spent nine tenths of the run there). Every
  // unpacked item before i had its weight tried, so each weight not yet
  // tried has its first candidate at i or later; they are tried in the
  // order of those candidates.
  std::size_t next_item_by_weights(CountsOfWeights& counts, std::size_t i, std::size_t rest,
                                   std::size_t m, std::uint64_t stamp) {
    firsts_.clear();
    for (const std::size_t w : counts.values()) {
      if (w > rest) break;
      if (tried_[w] == stamp) continue;
      if (const std::optional<std::size_t> first = first_of_weight(w, i))
        firsts_.emplace_back(*first, w);
    }
    std::sort(firsts_.begin(), firsts_.end());
    for (const auto& [item, w] : firsts_)
      if (counts.reaches_without(w, rest - w, m - 1)) return item;
    return items_.size();
  }

  // Packs every group of k items that reaches the target, in sweep order;
  // false when it ran out of steps first (what it packed is right so far).
  bool sweep(std::size_t k, std::size_t steps) {
    const std::uint64_t top_stamp = ++stamp_;
    steps_left_ = steps;
    std::size_t from = 0;
    while (true) {
      chosen_.clear();
      const std::optional<std::size_t> first = scan(from, k, target_, 0, top_stamp);
      if (steps_left_ == 0) return false;
      if (!first) return true;
      pack();
      from = *first + 1;
    }
  }

  // The first group in sweep order of m unpacked items from item index
  // `from` on that adds up to s (at least m); its items go onto chosen_.
  std::optional<std::size_t> scan(std::size_t from, std::size_t m, std::size_t s, std::size_t depth,
                                  std::uint64_t stamp) {
    std::size_t steps = 0;
    for (std::size_t i = next_item_.find(from); i < items_.size(); i = next_item_.find(i + 1)) {
      if (steps_left_ == 0 || --steps_left_ == 0) return std::nullopt;  // out of steps
      if (m == 2 && depth > 0 && ++steps > kPairScanSteps) return pair_by_weight(i, s);
      const std::size_t w = weight_[i];
      if (w + (m - 1) > s || failed_before(depth, w, stamp)) continue;
      chosen_.push_back(i);
      if (completes(i, m - 1, s - w, depth)) return i;
      chosen_.pop_back();
      if (steps_left_ == 0) return std::nullopt;  // not a failure: no memo
      remember_failure(depth, w, stamp);
    }
    return std::nullopt;
  }

  // Whether the items after item i hold a group of `rest` items adding up
  // to r; if so its items go onto chosen_.
  bool completes(std::size_t i, std::size_t rest, std::size_t r, std::size_t depth) {
    if (rest == 0) return r == 0;
    if (rest == 1) {
      const std::optional<std::size_t> j = first_of_weight(r, i + 1);
      if (j) chosen_.push_back(*j);
      return j.has_value();
    }
    if (r < rest || !layers_.maybe(rest, r)) return false;
    return scan(i + 1, rest, r, depth + 1, ++stamp_).has_value();
  }

  // The first pair in sweep order from item index `from` on adding up to
  // s, found weight by weight: the cheaper search when pairs are scarce.
  std::optional<std::size_t> pair_by_weight(std::size_t from, std::size_t s) {
    std::optional<std::size_t> best_first;
    std::size_t best_second = 0;
    for (std::size_t v = 1; v < s && v <= target_; ++v) {
      if (count_[v] == 0 || s - v > target_) continue;
      const std::optional<std::size_t> a = first_of_weight(v, from);
      if (!a || (best_first && *a > *best_first)) continue;
      const std::optional<std::size_t> b = first_of_weight(s - v, *a + 1);
      if (!b) continue;
      if (!best_first || *a < *best_first || *b < best_second) {
        best_first = a;
        best_second = *b;
      }
    }
    if (!best_first) return std::nullopt;
    chosen_.push_back(*best_first);
    chosen_.push_back(best_second);
    return best_first;
  }

  // The first unpacked item of weight v at item index `from` or later.
  std::optional<std::size_t> first_of_weight(std::size_t v, std::size_t from) {
    if (v == 0 || v > target_ || count_[v] == 0) return std::nullopt;
    const auto begin = by_weight_.begin() + static_cast<std::ptrdiff_t>(weight_begin_[v]);
    const auto end = by_weight_.begin() + static_cast<std::ptrdiff_t>(weight_begin_[v + 1]);
    const std::size_t slot = next_slot_.find(
        static_cast<std::size_t>(std::lower_bound(begin, end, from) - by_weight_.begin()));
    if (slot >= weight_begin_[v + 1]) return std::nullopt;
    return by_weight_[slot];
  }

  // A weight that failed at a level fails for every later item of that
  // weight too: their completions are a subset of its completions.
  [[nodiscard]] bool failed_before(std::size_t depth, std::size_t w, std::uint64_t stamp) const {
    return depth < failed_.size() && failed_[depth][w] == stamp;
  }
  void remember_failure(std::size_t depth, std::size_t w, std::uint64_t stamp) {
    if (depth >= memo_depths_) return;
    while (failed_.size() <= depth) failed_.emplace_back(target_ + 1, 0);
    failed_[depth][w] = stamp;
  }

  void pack() {
    std::sort(chosen_.begin(), chosen_.end());
    std::vector<std::size_t> items;
    for (const std::size_t i : chosen_) {
      items.push_back(items_[i]);
      next_item_.remove(i);
      next_slot_.remove(slot_of_[i]);
      --count_[weight_[i]];
    }
    pool_.pack(std::move(items), static_cast<Sum>(target_));
  }

  Pool& pool_;
  std::size_t target_;
  TableMode mode_;
  std::vector<std::size_t> items_;      // pool indices of the usable items, in order
  std::vector<std::uint32_t> weight_;   // their weights
  NextFree next_item_;                  // over item indices
  std::vector<std::size_t> by_weight_;  // item indices by weight, then order
  std::vector<std::size_t> weight_begin_;
  std::vector<std::size_t> slot_of_;
  NextFree next_slot_;                                       // over slots of by_weight_
  std::vector<std::size_t> count_;                           // unpacked items per weight
  std::vector<std::pair<std::size_t, std::size_t>> firsts_;  // (first item, weight), reused
  Layers layers_;
  std::vector<std::vector<std::uint64_t>> failed_;  // 64 bits: stamps never wrap
  std::size_t memo_depths_ = 1;
  std::uint64_t stamp_ = 0;
  std::size_t steps_left_ = SIZE_MAX;
  std::vector<std::size_t> chosen_;
  std::vector<std::uint64_t> tried_;  // stamp of the last level that tried each weight
};

// The largest sum at most limit of one item or two, walking the weights
// from both ends.
Sum largest_single_or_pair(const Usable& usable, std::size_t limit) {
  const std::vector<std::size_t> counts = usable.weight_counts(limit);
  std::size_t best = *std::max_element(usable.weights.begin(), usable.weights.end());
  std::size_t low = 1;
  std::size_t high = limit;
  while (low <= high) {
    if (counts[low] == 0 || low + high > limit) {
      if (counts[low] == 0)
        ++low;
      else
        --high;
      continue;
    }
    if (counts[high] == 0 || (low == high && counts[low] < 2)) {
      --high;
      continue;
    }
    best = std::max(best, low + high);
    ++low;
  }
  return static_cast<Sum>(best);
}

// The largest sum at most bound, and at least 1, that a group of weights
// of both signs reaches. A group adds up to the negative weights' total
// plus what its positive weights add and its left-out negative ones take
// away: one table over the magnitudes of all the weights.
std::optional<Sum> largest_signed_reachable(const Pool& pool, Sum bound) {
  const Sum negatives = pool.negative_total();
  bound = std::min(bound, pool.positive_total());
  if (bound < 1) return std::nullopt;
  const auto limit = static_cast<std::size_t>(bound - negatives);
  Bits reachable(limit / 64 + 1, 0);
  reachable[0] = 1;
  for (const std::size_t i : pool.available()) {
    const Sum magnitude = std::abs(Sum{pool.weights()[i]});
    if (magnitude <= static_cast<Sum>(limit))
      or_shifted(reachable, reachable, static_cast<std::size_t>(magnitude));
  }
  for (std::size_t s = limit; static_cast<Sum>(s) + negatives >= 1; --s)
    if (test_bit(reachable, s)) return static_cast<Sum>(s) + negatives;
  return std::nullopt;
}

// The pass at t over weights of both signs, by suffix tables over every
// item and count.
void signed_table_pass(Pool& pool, Sum t) {
  if (t > pool.positive_total()) return;
  const std::vector<std::size_t> items = pool.available();
  std::vector<Sum> weights;
  weights.reserve(items.size());
  for (const std::size_t i : items) weights.push_back(pool.weights()[i]);
  SuffixTables tables(t, std::move(weights), items.size(), pool.negative_total());
  while (const std::optional<std::vector<std::size_t>> group = tables.take_next()) {
    std::vector<std::size_t> packed;
    for (const std::size_t g : *group) packed.push_back(items[g]);
    pool.pack(std::move(packed), t);
  }
}

}  // namespace

std::size_t small_table_words(const Pool& pool, Sum t) {
  const std::size_t n = pool.available_count();
  // The sums kept run from the negative weights' total to t less it.
  const Sum reach = std::min(t, pool.positive_total()) - 2 * pool.negative_total();
  if (reach < 0 || reach > kTableMaxSum) return SIZE_MAX;
  const std::size_t row = static_cast<std::size_t>(reach) / 64 + 1;
  const std::size_t most = pool.has_negative() ? kSmallSignedTableWords : kSmallTableWords;
  if (n > most / row / (n + 1)) return SIZE_MAX;
  return n * (n + 1) * row;
}

bool table_applies(const Pool& pool, Sum t) {
  if (pool.has_negative()) return small_tables_apply(pool, t);
  return std::min(t, pool.positive_total()) <= kTableMaxSum;
}

void table_pass(Pool& pool, Sum t, TableMode mode) {
  if (pool.has_negative()) {
    signed_table_pass(pool, t);
    return;
  }
  // A target above the total weight is out of reach of every group.
  if (t > pool.positive_total()) return;
  const auto target = static_cast<std::size_t>(t);
  Usable usable(pool, target);
  const std::size_t most = usable.most_items(target);
  if (most == 0) return;
  // The item search is exact without tables up to pairs and takes suffix
  // tables for each larger size on its own, sized by that size rather than
  // by the most items of the pass; suffix tables for the whole pass remain
  // for tests, as a second way to the same rucksacks.
  if (mode == TableMode::suffix_tables) {
    SuffixTables tables(target, usable.weights, most);
    while (const std::optional<std::vector<std::size_t>> group = tables.take_next()) {
      std::vector<std::size_t> items;
      for (const std::size_t i : *group) items.push_back(usable.items[i]);
      pool.pack(std::move(items), t);
    }
  } else
    TableSweep(pool, t, mode, std::move(usable)).run();
}

std::optional<Sum> table_largest_reachable(const Pool& pool, Sum bound) {
  if (pool.has_negative()) return largest_signed_reachable(pool, bound);
  const auto limit = static_cast<std::size_t>(std::min(bound, pool.positive_total()));
  const Usable usable(pool, limit);
  if (usable.items.empty()) return std::nullopt;
  // When no three items fit, only single items and pairs count: found in
  // sorted order without a table, which matters over many short passes.
  if (usable.most_items(limit) <= 2) return largest_single_or_pair(usable, limit);
  Bits reachable(limit / 64 + 1, 0);
  reachable[0] = 1;
  for (const std::uint32_t w : usable.weights) or_shifted(reachable, reachable, w);
  for (std::size_t s = limit; s >= 1; --s)
    if (test_bit(reachable, s)) return static_cast<Sum>(s);
  return std::nullopt;
}

}  // namespace packing::fast
