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

#include "search/parts.hpp"

namespace packing::fast {
namespace {

using Bits = std::vector<std::uint64_t>;

// bits |= from << shift over `length` words; bits past the end drop. Runs
// from the top word down, so from may be bits itself.
void or_shifted(std::uint64_t* bits, const std::uint64_t* from, std::size_t length,
                std::size_t shift) {
  const std::size_t words = shift / 64;
  const std::size_t offset = shift % 64;
  if (words >= length) return;
  for (std::size_t i = length; i-- > words;) {
    std::uint64_t moved = from[i - words] << offset;
    if (offset != 0 && i > words) moved |= from[i - words - 1] >> (64 - offset);
    bits[i] |= moved;
  }
}

void or_shifted(Bits& bits, const Bits& from, std::size_t shift) {
  or_shifted(bits.data(), from.data(), bits.size(), shift);
}

[[nodiscard]] bool test_bit(const std::uint64_t* bits, std::size_t i) {
  return ((bits[i / 64] >> (i % 64)) & 1U) != 0;
}

[[nodiscard]] bool test_bit(const Bits& bits, std::size_t i) { return test_bit(bits.data(), i); }

// The most items a group adding up to target can have, given the number of
// items of each weight (counts[v] of weight v, v <= target): the lightest
// ones, as many as fit.
std::size_t most_items_of(const std::vector<std::size_t>& counts, std::size_t target) {
  std::size_t items = 0;
  std::size_t room = target;
  for (std::size_t v = 1; v <= room; ++v) {
    const std::size_t take = std::min(counts[v], room / v);
    items += take;
    room -= take * v;
  }
  return items;
}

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

// The fewest items of a multiset (counts[d] items of weight present[d])
// that add up to sum; SIZE_MAX when none do. A bounded knapsack over the
// sums, one sliding-window minimum per weight and residue.
std::size_t fewest_items(const std::vector<std::size_t>& present,
                         const std::vector<std::size_t>& counts, std::size_t sum) {
  constexpr std::size_t kNone = SIZE_MAX / 2;
  std::vector<std::size_t> fewest(sum + 1, kNone);
  std::vector<std::size_t> window;  // indices j, by increasing fewest - j
  std::vector<std::size_t> values;
  fewest[0] = 0;
  for (std::size_t d = 0; d < present.size(); ++d) {
    const std::size_t v = present[d];
    if (counts[d] == 0 || v > sum) continue;
    for (std::size_t residue = 0; residue < v; ++residue) {
      values.clear();
      for (std::size_t x = residue; x <= sum; x += v) values.push_back(fewest[x]);
      window.clear();
      std::size_t head = 0;
      for (std::size_t j = 0; j < values.size(); ++j) {
        // fewest'[j] = min over i in [j - count, j] of values[i] + (j - i).
        const auto key = [&](std::size_t i) { return values[i] + (values.size() - i); };
        while (window.size() > head && key(window.back()) >= key(j)) window.pop_back();
        window.push_back(j);
        if (window[head] + counts[d] < j) ++head;
        const std::size_t i = window[head];
        fewest[residue + j * v] = values[i] >= kNone ? kNone : values[i] + (j - i);
      }
    }
  }
  return fewest[sum] >= kNone ? SIZE_MAX : fewest[sum];
}

// The fewest items per sum, weight by weight: row d holds, for every sum up
// to the target, the fewest items of the first d distinct weights (with
// their counts when built) that add up to it, saturated at kMany. Built
// from a pool that only shrinks later, a row bounds the fewest items of the
// pool from below, and a search over the weights that the rows prune finds
// a group of the present pool: so one build serves many questions.
class FewestByWeight {
 public:
  using Entry = std::uint16_t;
  static constexpr Entry kMany = UINT16_MAX;  // this many or more, or none

  [[nodiscard]] static bool fits(std::size_t weights, std::size_t target, std::size_t entries) {
    return (weights + 1) * (target + 1) <= entries;
  }

  FewestByWeight(std::vector<std::size_t> values, std::size_t target)
      : values_(std::move(values)), sums_(target + 1), rows_((values_.size() + 1) * sums_) {}

  // Recomputes the rows for the given counts (one per weight). The rows
  // below the lightest weight whose count changed stay as they are: the
  // heavy weights, which the first groups use up, cost the least to redo.
  void build(const std::vector<std::size_t>& counts) {
    std::size_t d = 0;
    if (built_counts_.empty()) {
      std::fill_n(rows_.begin(), sums_, kMany);
      rows_[0] = 0;
    } else {
      while (d < values_.size() && counts[d] == built_counts_[d]) ++d;
    }
    built_counts_ = counts;
    for (; d < values_.size(); ++d) add_weight(row(d), row(d + 1), values_[d], counts[d]);
  }

  // A bound from below on the fewest items of the pool that add up to sum.
  [[nodiscard]] std::size_t at_least(std::size_t sum) const { return row(values_.size())[sum]; }

  // Whether at most `most` items of the multiset `counts` (no more of any
  // weight than at the build) add up to sum: true or false, or nothing when
  // the search took more than `steps` steps.
  [[nodiscard]] std::optional<bool> reaches(const std::vector<std::size_t>& counts, std::size_t sum,
                                            std::size_t most, std::size_t steps) const {
    Search search{counts, steps};
    if (reaches_with(values_.size(), sum, most, search)) return true;
    if (search.steps_left == 0) return std::nullopt;
    return false;
  }

 private:
  struct Search {
    const std::vector<std::size_t>& counts;
    std::size_t steps_left;
  };

  [[nodiscard]] const Entry* row(std::size_t d) const { return rows_.data() + d * sums_; }
  Entry* row(std::size_t d) { return rows_.data() + d * sums_; }

  // to = from with up to `count` items of weight v added: for each residue
  // of v a sliding-window minimum of from[x - j v] + j over j <= count.
  void add_weight(const Entry* from, Entry* to, std::size_t v, std::size_t count) {
    for (std::size_t residue = 0; residue < v && residue < sums_; ++residue) {
      window_.clear();
      std::size_t head = 0;
      // The key of step i, from[residue + i v] - i, offset to stay unsigned.
      const auto key = [&](std::size_t i) { return from[residue + i * v] + (sums_ - i); };
      for (std::size_t j = 0, x = residue; x < sums_; ++j, x += v) {
        while (window_.size() > head && key(window_.back()) >= key(j)) window_.pop_back();
        window_.push_back(j);
        if (window_[head] + count < j) ++head;
        const std::size_t i = window_[head];
        const std::size_t fewest = std::size_t{from[residue + i * v]} + (j - i);
        to[x] = from[residue + i * v] == kMany
                    ? kMany
                    : static_cast<Entry>(std::min<std::size_t>(fewest, kMany));
      }
    }
  }

  // Depth-first over the weights from the heaviest down, as many of each as
  // fit first; a row that needs more items than are left prunes the branch.
  bool reaches_with(std::size_t d, std::size_t rest, std::size_t most, Search& search) const {
    if (rest == 0) return true;
    if (d == 0 || row(d)[rest] > most) return false;
    if (search.steps_left == 0 || --search.steps_left == 0) return false;
    const std::size_t v = values_[d - 1];
    const std::size_t top = std::min({search.counts[d - 1], rest / v, most});
    for (std::size_t j = top + 1; j-- > 0;) {
      if (reaches_with(d - 1, rest - j * v, most - j, search)) return true;
      if (search.steps_left == 0) return false;
    }
    return false;
  }

  std::vector<std::size_t> values_;  // the distinct weights, increasing
  std::vector<std::size_t> built_counts_;
  std::size_t sums_;
  std::vector<Entry> rows_;
  std::vector<std::size_t> window_;
};

// Entries of the rows of fewest items a pass may build (64 MB).
inline constexpr std::size_t kFewestEntries = std::size_t{1} << 25;

// The unpacked items as counts per weight, for a pass at one target: answers
// whether a few of them add up to a sum, from rows of fewest items built
// once and rebuilt only when packing has made them too loose to decide
// quickly, or, where the rows would not fit, from a fresh count each time.
class CountsOfWeights {
 public:
  // The distinct weights present, increasing; a test mode allows the search
  // through the rows so few steps that the other ways get their turn too.
  CountsOfWeights(std::vector<std::size_t> values, std::size_t target, TableMode mode)
      : values_(std::move(values)), index_(target + 1, 0), counts_(values_.size(), 0) {
    for (std::size_t d = 0; d < values_.size(); ++d) index_[values_[d]] = d;
    // A search that gives up wastes at most a 64th of building all rows.
    steps_ = mode == TableMode::counts_short_search
                 ? values_.size()
                 : std::max(4 * (values_.size() + 16), values_.size() * (target + 1) / 64);
    if (FewestByWeight::fits(values_.size(), target, kFewestEntries))
      rows_.emplace(values_, target);
  }

  // Takes the counts per weight value from `count_of` (items of each weight).
  void set(const std::vector<std::size_t>& count_of) {
    for (std::size_t d = 0; d < values_.size(); ++d) counts_[d] = count_of[values_[d]];
    if (rows_ && !built_) {
      rows_->build(counts_);
      built_ = true;
    }
  }

  void take(std::size_t w) { --counts_[index_[w]]; }

  // Whether at most `most` of the items add up to sum.
  [[nodiscard]] bool reaches(std::size_t sum, std::size_t most) {
    return answer(sum, most, std::nullopt);
  }

  // The fewest items, at least `least` and at most `most`, that add up to
  // sum; nothing when more are needed or none do.
  [[nodiscard]] std::optional<std::size_t> smallest_group(std::size_t sum, std::size_t least,
                                                          std::size_t most) {
    for (std::size_t m = least; m <= most; ++m) {
      m = std::max(m, at_least(sum));
      if (m > most) break;
      if (reaches(sum, m)) return m;
    }
    return std::nullopt;
  }

  // Whether at most `most` of the items other than one of weight w add up to
  // sum; if so that item is taken.
  [[nodiscard]] bool reaches_without(std::size_t w, std::size_t sum, std::size_t most) {
    const std::size_t d = index_[w];
    --counts_[d];
    if (answer(sum, most, d)) return true;
    ++counts_[d];
    return false;
  }

 private:
  // The total of the `most` heaviest items: the stale rows prove a "no"
  // only at length, while this settles most of the weights a group of
  // heavy items cannot do without.
  [[nodiscard]] std::size_t heaviest_total(std::size_t most) const {
    std::size_t total = 0;
    for (std::size_t d = values_.size(); d-- > 0 && most > 0;) {
      const std::size_t take = std::min(counts_[d], most);
      total += take * values_[d];
      most -= take;
    }
    return total;
  }

  // A bound from below on the fewest items that add up to sum.
  [[nodiscard]] std::size_t at_least(std::size_t sum) const {
    return rows_ ? rows_->at_least(sum) : fewest_items(values_, counts_, sum);
  }

  // `aside` is the weight (index) of an item left out of counts_ only for
  // this question: the rows must be built from a pool that holds it.
  bool answer(std::size_t sum, std::size_t most, std::optional<std::size_t> aside) {
    if (heaviest_total(most) < sum) return false;
    if (!rows_) return fewest_items(values_, counts_, sum) <= most;
    if (const std::optional<bool> found = rows_->reaches(counts_, sum, most, steps_)) return *found;
    // Too many items packed since the rows were built to decide quickly.
    if (aside) ++counts_[*aside];
    rows_->build(counts_);
    if (aside) --counts_[*aside];
    if (const std::optional<bool> found = rows_->reaches(counts_, sum, most, steps_)) return *found;
    return fewest_items(values_, counts_, sum) <= most;
  }

  std::vector<std::size_t> values_;
  std::vector<std::size_t> index_;   // of each weight value in values_
  std::vector<std::size_t> counts_;  // items per weight, by index
  std::optional<FewestByWeight> rows_;
  bool built_ = false;
  std::size_t steps_ = 0;
};

// Up to this many distinct weights the counts decide the next item, and up
// to the second number once a search has run out of steps.
inline constexpr std::size_t kCountsMaxWeights = 8;
inline constexpr std::size_t kCountsAtMostWeights = 64;
// From this group size on, and with this many items per weight on average,
// the counts decide for any number of weights whose rows fit.
inline constexpr std::size_t kCountsFromGroupSize = 8;
inline constexpr std::size_t kCountsCopies = 4;

// Words of suffix tables a pass builds rather than search (32 MB), and the
// most it builds once a search has run out of steps (128 MB).
inline constexpr std::size_t kSuffixWords = std::size_t{1} << 22;
inline constexpr std::size_t kSuffixWordsAtMost = std::size_t{1} << 24;
// Candidates a search for one group size may try before tables take over.
inline constexpr std::size_t kSearchSteps = std::size_t{1} << 24;

// Suffix tables: for every item i and size c, the sums that exactly c of
// the unpacked items from i on reach. The next group is read off from the
// left without any backtracking; after packing, only the tables up to the
// last packed item are rebuilt.
class SuffixTables {
 public:
  [[nodiscard]] static bool fits(std::size_t items, std::size_t most, std::size_t target,
                                 std::size_t words) {
    return (items + 1) * (most + 1) * (target / 64 + 1) <= words;
  }

  // Groups of up to `most` of the given weights, at the given target.
  SuffixTables(std::size_t target, std::vector<std::uint32_t> weights, std::size_t most)
      : target_(target),
        weights_(std::move(weights)),
        sizes_(most + 1),
        words_(target / 64 + 1),
        tables_((weights_.size() + 1) * sizes_ * words_, 0),
        packed_(weights_.size(), false) {
    row(weights_.size(), 0)[0] = 1;
    rebuild_below(weights_.size());
  }

  // The group the sweep finds next (indices into the weights), now packed;
  // empty when no group reaches the target.
  std::optional<std::vector<std::size_t>> take_next() {
    std::size_t k = 1;
    while (k < sizes_ && !test_bit(row(0, k), target_)) ++k;
    if (k >= sizes_) return std::nullopt;
    std::vector<std::size_t> group = read_first_group(k);
    for (const std::size_t i : group) packed_[i] = true;
    rebuild_below(group.back() + 1);
    return group;
  }

 private:
  std::uint64_t* row(std::size_t i, std::size_t c) {
    return tables_.data() + (i * sizes_ + c) * words_;
  }

  // Recomputes the tables of every item before `end`.
  void rebuild_below(std::size_t end) {
    for (std::size_t i = end; i-- > 0;) {
      std::copy_n(row(i + 1, 0), sizes_ * words_, row(i, 0));
      if (packed_[i]) continue;
      for (std::size_t c = 1; c < sizes_; ++c)
        or_shifted(row(i, c), row(i + 1, c - 1), words_, weights_[i]);
    }
  }

  // The first group of k items in sweep order: each item is the first one
  // whose remaining sum the items after it can still make up.
  std::vector<std::size_t> read_first_group(std::size_t k) {
    std::vector<std::size_t> group;
    std::size_t rest = target_;
    for (std::size_t i = 0; k > 0; ++i) {
      const std::size_t w = weights_[i];
      if (packed_[i] || w > rest || !test_bit(row(i + 1, k - 1), rest - w)) continue;
      group.push_back(i);
      rest -= w;
      --k;
    }
    return group;
  }

  std::size_t target_;
  std::vector<std::uint32_t> weights_;
  std::size_t sizes_;
  std::size_t words_;
  std::vector<std::uint64_t> tables_;
  std::vector<bool> packed_;
};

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

// Layer j holds the sums some group of at most j of the items reaches. Built
// from a set of items that only shrinks later, a missing sum stays missing.
class Layers {
 public:
  Layers() = default;
  Layers(const std::vector<std::uint32_t>& weights, std::size_t top, std::size_t max_sum)
      : layers_(top + 1, Bits(max_sum / 64 + 1, 0)) {
    for (Bits& layer : layers_) layer[0] = 1;
    for (const std::uint32_t w : weights)
      for (std::size_t j = top; j >= 1; --j) or_shifted(layers_[j], layers_[j - 1], w);
  }
  // False only when no group of at most `count` items reaches sum.
  [[nodiscard]] bool maybe(std::size_t count, std::size_t sum) const {
    if (count >= layers_.size()) return true;
    return test_bit(layers_[count], sum);
  }

 private:
  std::vector<Bits> layers_;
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
    SuffixTables tables(target_, std::move(weights), k);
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
    return k >= kCountsFromGroupSize && items_.size() >= kCountsCopies * weights &&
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
    for (std::size_t i = next_item_.find(from); i < items_.size(); i = next_item_.find(i + 1)) {
      const std::size_t w = weight_[i];
      if (w > rest || tried_[w] == stamp) continue;
      tried_[w] = stamp;
      if (counts.reaches_without(w, rest - w, m - 1)) return i;
    }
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
  NextFree next_slot_;              // over slots of by_weight_
  std::vector<std::size_t> count_;  // unpacked items per weight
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

}  // namespace

bool only_single_items(const Pool& pool, Sum t) {
  if (pool.has_negative()) return false;
  Weight lightest = INT32_MAX;
  Weight second = INT32_MAX;
  for (const std::size_t i : pool.available()) {
    const Weight w = pool.weights()[i];
    if (w < lightest) {
      second = lightest;
      lightest = w;
    } else if (w < second) {
      second = w;
    }
  }
  return Sum{lightest} + Sum{second} > t;
}

void pack_single_items(Pool& pool, Sum t) {
  std::vector<std::size_t> items = pool.available();
  const std::vector<Weight>& weights = pool.weights();
  std::sort(items.begin(), items.end(), [&](std::size_t a, std::size_t b) {
    return weights[a] != weights[b] ? weights[a] > weights[b] : a < b;
  });
  std::size_t next = 0;
  while (t > 0) {
    while (next < items.size() && weights[items[next]] > t) ++next;
    // The pass at t: every item of weight t on its own, in item order.
    while (next < items.size() && weights[items[next]] == t) pool.pack({items[next++]}, t);
    const Sum bound = std::min(t - 1, pool.remaining());
    while (next < items.size() && weights[items[next]] > bound) ++next;
    if (bound <= 0 || next == items.size()) return;
    t = weights[items[next]];
  }
}

bool table_applies(const Pool& pool, Sum t) {
  return !pool.has_negative() && std::min(t, pool.positive_total()) <= kTableMaxSum;
}

void table_pass(Pool& pool, Sum t, TableMode mode) {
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
