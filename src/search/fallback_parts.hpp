// The fallback's view of a pass: bounds on what the items from a position
// on can add up to, the items by weight, the branches known to fail, and
// the range each group size can reach.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "search/bitsets.hpp"
#include "search/search.hpp"

namespace packing::fast {

// Entries of the bound table a pass may build (64 MB).
inline constexpr std::size_t kBoundEntries = std::size_t{1} << 22;

// For stretches of the store, from a block start to the end: how many items
// there are and the totals of the c lightest and c heaviest of them. A
// suffix inside a block holds no more, and no lighter or heavier items, so
// the block's figures bound it; they stay valid bounds while items are
// packed, only looser.
class SuffixBounds {
 public:
  // Bounds for sizes up to `most` at positions from `start` on: a search
  // that asks for no earlier position need not pay for them. Built anew
  // in place, so that rebuilding after every rucksack allocates nothing.
  //
  // Going from the end of the store to its start, the lightest and the
  // heaviest items of the stretch change only where an item lighter or
  // heavier than those kept comes in: in a store of n items in no
  // particular order about most * ln(n / most) times. Only those blocks
  // get a row of totals; the others share the row of the block after
  // them, so a build costs little more than one look at each item.
  void build(std::span<const Weight> weights, std::size_t most, std::size_t start) {
    const std::size_t n = weights.size();
    most_ = std::min(most, n);
    // Blocks of a power of two, so that finding an item's block is a shift:
    // a division by the block size showed in profiles of every step.
    block_ = std::bit_ceil((n + 1) * (most_ + 1) / kBoundEntries + 1);
    block_shift_ = static_cast<unsigned>(std::countr_zero(block_));
    blocks_ = n / block_ + 1;
    block_info_.resize(blocks_);
    rows_.clear();
    first_block_ = std::min(start, n) >> block_shift_;
    low_.clear();
    high_.clear();
    if (block_ == 1) {
      build_by_items(weights);
      built_ = true;
      return;
    }
    std::size_t count = 0;
    for (std::size_t b = blocks_; b-- > first_block_;) {
      const bool changed = take_in(weights, b, count);
      block_info_[b].count = static_cast<std::uint32_t>(count);
      // The block at the end gets a row of its own.
      if (changed || b + 1 == blocks_) add_row();
      block_info_[b].row_start = static_cast<std::uint32_t>(rows_.size() - (most_ + 1));
    }
    built_ = true;
  }

  [[nodiscard]] bool built() const { return built_; }
  // The positions they were built for are gone: the next search builds anew.
  void forget() { built_ = false; }

  // What building the bounds cost, in entries.
  [[nodiscard]] std::size_t cost() const {
    return (blocks_ - first_block_) * (1 + block_) + rows_.size();
  }
  // The largest size and the first position they hold for.
  [[nodiscard]] std::size_t most() const { return most_; }
  [[nodiscard]] std::size_t start() const { return first_block_ * block_; }

  // The sums that c of the unpacked items from position i on may reach:
  // nothing when there are fewer than c of them.
  [[nodiscard]] std::optional<std::pair<Sum, Sum>> sums(std::size_t i, std::size_t c) const {
    const std::size_t b = i >> block_shift_;
    const BlockInfo info = block_info_[b];
    if (c > info.count) return std::nullopt;
    if (c > most_)
      return std::pair{std::numeric_limits<Sum>::min(), std::numeric_limits<Sum>::max()};
    const Range& range = rows_[info.row_start + c];
    return std::pair{range.lightest, range.heaviest};
  }

  // Whether c of the unpacked items from position i on may add up to s.
  [[nodiscard]] bool may_reach(std::size_t i, std::size_t c, Sum s) const {
    const std::size_t b = i >> block_shift_;
    const BlockInfo info = block_info_[b];
    if (c > info.count) return false;
    if (c > most_) return true;  // beyond the sizes the pass needs bounds for
    const Range& range = rows_[info.row_start + c];
    return range.lightest <= s && s <= range.heaviest;
  }

 private:
  // The build where each block is one item, the most common one: rebuilt
  // after every rucksack of a sweep over tens of thousands of items, its
  // look at each item took a quarter of the run of 10^5 items up to 10^4
  // at 10 * max. The loop keeps what it compares each weight with at hand,
  // and only a weight that goes in among those kept, a few hundred a
  // build, takes the general path. Packed items lie anywhere, up to half
  // of them: the loop counts them without a branch, which would guess
  // wrong at nearly every other item.
  void build_by_items(std::span<const Weight> weights) {
    const std::size_t n = weights.size();
    add_row();  // past the end: no items
    auto row = static_cast<std::uint32_t>(rows_.size() - (most_ + 1));
    std::uint32_t count = 0;
    const std::size_t first = first_block_;
    block_info_[n] = {.count = 0, .row_start = row};
    // A weight lighter than light_edge or heavier than heavy_edge goes in;
    // until most_ are kept, every one does.
    const auto edges = [this] {
      constexpr Weight kLightest = std::numeric_limits<Weight>::min();
      constexpr Weight kHeaviest = std::numeric_limits<Weight>::max();
      if (most_ == 0) return std::pair{kLightest, kHeaviest};
      if (low_.size() < most_) return std::pair{kHeaviest, kLightest};
      return std::pair{low_.back(), high_.back()};
    };
    const auto take_in_item = [&](Weight w) {
      const bool lighter = keep(low_, w, std::less<>());
      const bool heavier = keep(high_, w, std::greater<>());
      if (lighter || heavier) {
        add_row();
        row = static_cast<std::uint32_t>(rows_.size() - (most_ + 1));
      }
    };
    auto [light_edge, heavy_edge] = edges();
    // Eight items at a time: where none of them goes in, which holds for
    // nearly all, their counts are written without a branch on any of
    // them (one on whether each was packed guessed wrong at nearly every
    // other item once half were).
    constexpr std::size_t kRun = 8;
    std::size_t i = n;
    while (i > first) {
      const std::size_t run = std::min(kRun, i - first);
      if (!run_comes_in(weights.subspan(i - run, run), light_edge, heavy_edge)) {
        for (std::size_t j = 0; j < run; ++j) {
          --i;
          count += weights[i] != 0 ? 1U : 0U;
          block_info_[i] = {.count = count, .row_start = row};
        }
        continue;
      }
      for (std::size_t j = 0; j < run; ++j) {
        const Weight w = weights[--i];
        if (w != 0) {
          ++count;
          if (w < light_edge || w > heavy_edge) {
            take_in_item(w);
            std::tie(light_edge, heavy_edge) = edges();
          }
        }
        block_info_[i] = {.count = count, .row_start = row};
      }
    }
  }
  // Whether some unpacked weight of the run is lighter than light_edge or
  // heavier than heavy_edge.
  [[nodiscard]] static bool run_comes_in(std::span<const Weight> run, Weight light_edge,
                                         Weight heavy_edge) {
    std::uint32_t any = 0;
    for (const Weight w : run) {
      const std::uint32_t unpacked = w != 0 ? 1U : 0U;
      any |= unpacked & ((w < light_edge ? 1U : 0U) | (w > heavy_edge ? 1U : 0U));
    }
    return any != 0;
  }

  // Adds the unpacked items of block b to count and to those kept: whether
  // the lightest or the heaviest kept changed.
  bool take_in(std::span<const Weight> weights, std::size_t b, std::size_t& count) {
    const std::size_t begin = b * block_;
    const std::size_t end = std::min(weights.size(), begin + block_);
    if (block_ == 1) {
      if (begin >= end || weights[begin] == 0) return false;
      ++count;
      const bool lighter = keep(low_, weights[begin], std::less<>());
      const bool heavier = keep(high_, weights[begin], std::greater<>());
      return lighter || heavier;
    }
    block_weights_.clear();
    for (std::size_t i = begin; i < end; ++i)
      if (weights[i] != 0) block_weights_.push_back(weights[i]);
    count += block_weights_.size();
    if (block_weights_.empty() || !comes_in()) return false;
    keep_block();
    return true;
  }

  // Keeps w among the most_ first of kept in the order `before` gives;
  // whether it went in.
  template <typename Before>
  bool keep(std::vector<Weight>& kept, Weight w, Before before) const {
    if (kept.size() == most_) {
      if (most_ == 0 || !before(w, kept.back())) return false;
      kept.pop_back();
    }
    kept.insert(std::upper_bound(kept.begin(), kept.end(), w, before), w);
    return true;
  }

  // Whether some of the block's weights are lighter or heavier than those
  // kept, or these are fewer than most_.
  [[nodiscard]] bool comes_in() const {
    if (low_.size() < most_) return true;
    const auto [lightest, heaviest] =
        std::minmax_element(block_weights_.begin(), block_weights_.end());
    return *lightest < low_.back() || *heaviest > high_.back();
  }

  // Keeps the most_ lightest and heaviest of those kept and the block's.
  void keep_block() {
    std::sort(block_weights_.begin(), block_weights_.end());
    keep_merged(low_, std::less<>());
    std::reverse(block_weights_.begin(), block_weights_.end());
    keep_merged(high_, std::greater<>());
  }
  template <typename Before>
  void keep_merged(std::vector<Weight>& kept, Before before) {
    merged_.resize(kept.size() + block_weights_.size());
    std::merge(kept.begin(), kept.end(), block_weights_.begin(), block_weights_.end(),
               merged_.begin(), before);
    merged_.resize(std::min(merged_.size(), most_));
    kept.swap(merged_);
  }

  // The totals of the c lightest and c heaviest kept, for c up to most_; a
  // row holds most_ + 1 ranges, entries beyond the kept count unread.
  void add_row() {
    const std::size_t row = rows_.size();
    rows_.resize(row + most_ + 1);
    Range range;
    for (std::size_t c = 1; c <= low_.size(); ++c) {
      range.lightest += low_[c - 1];
      range.heaviest += high_[c - 1];
      rows_[row + c] = range;
    }
  }

  struct Range {
    Sum lightest = 0;
    Sum heaviest = 0;
  };
  std::size_t most_ = 0;
  std::size_t block_ = 1;
  unsigned block_shift_ = 0;
  std::size_t blocks_ = 1;
  std::size_t first_block_ = 0;
  std::vector<Range> rows_;  // most_ + 1 ranges a row
  // Each block's count of unpacked items from its start on, and where its
  // row starts (kept rather than the row's number, as the division and
  // multiplication that number takes showed in the profiles of builds and
  // of every step): side by side, as every look at the bounds reads both.
  struct BlockInfo {
    std::uint32_t count = 0;
    std::uint32_t row_start = 0;
  };
  std::vector<BlockInfo> block_info_;
  bool built_ = false;
  // Room for building: the most_ lightest and heaviest of the suffix so
  // far (increasing, decreasing), one block's weights, a merge.
  std::vector<Weight> low_;
  std::vector<Weight> high_;
  std::vector<Weight> block_weights_;
  std::vector<Weight> merged_;
};

// The positions of the pass's items by weight: the first unpacked item of a
// weight at or after a position, in a few steps, and none at once for most
// of the weights no item has.
class ByWeight {
 public:
  // From the positions of the unpacked items, lightest first and by
  // position among equal weights.
  ByWeight(std::span<const Weight> weights, const std::vector<std::size_t>& by_weight)
      : present_(by_weight.size()) {
    order_.reserve(by_weight.size());
    for (const std::size_t i : by_weight) {
      order_.emplace_back(weights[i], i);
      present_.add(weights[i]);
    }
  }

  // The first position at or after from of an unpacked item of weight w.
  [[nodiscard]] std::optional<std::size_t> find(Sum w, std::size_t from,
                                                std::span<const Weight> weights) const {
    if (w == 0 || w < INT32_MIN || w > INT32_MAX || !present_.may_hold(w)) return std::nullopt;
    const Entry key{static_cast<Weight>(w), from};
    for (auto it = std::lower_bound(order_.begin(), order_.end(), key);
         it != order_.end() && it->first == key.first; ++it)
      if (weights[it->second] != 0) return it->second;
    return std::nullopt;
  }

  // How many items weigh no more than w, packed ones included.
  [[nodiscard]] std::size_t at_most(Sum w) const {
    if (w < INT32_MIN) return 0;
    if (w >= INT32_MAX) return order_.size();
    return static_cast<std::size_t>(
        std::upper_bound(order_.begin(), order_.end(), Entry{static_cast<Weight>(w), SIZE_MAX}) -
        order_.begin());
  }

 private:
  using Entry = std::pair<Weight, std::size_t>;

  std::vector<Entry> order_;
  PresenceFilter present_;
};

// Branches of a pass known to fail: for a size c and a sum s, the first
// position from which on no c of the unpacked items add up to s; it fails
// from every later position too, so a search from an earlier position need
// only try the items before it. Packing only removes items, so a failure
// stays one. A plain table by size and sum where it fits, in room the pool
// keeps from pass to pass: a pass clears only the entries it wrote, which
// costs far less than a fresh table for a pass that finds its groups at
// once. Otherwise an open-addressing table; when it has grown to its limit and
// fills up it starts afresh, which only forgets. Where sums hardly repeat
// (weights up to 10^9) almost no branch is met twice, and every probe is a
// cache miss: after a trial the table stops being asked or filled for the
// rest of the pass unless it answers often enough.
class FailedBranches {
 public:
  // Sizes up to `most` and sums from 0 to `top` (when no weight is negative)
  // fit a plain table where it is small enough; other branches are hashed.
  // The plain table is kept to a size a pass over `items` items pays for.
  FailedBranches(std::size_t most, std::optional<Sum> top, std::size_t items,
                 std::vector<std::uint32_t>& room)
      : slots_(kInitialSlots) {
    const std::size_t limit = std::min(kMaxPlain, kPlainPerItem * items + kInitialSlots);
    if (top && (most + 1) * (static_cast<std::size_t>(*top) + 1) <= limit) {
      sums_ = static_cast<std::size_t>(*top) + 1;
      const std::size_t size = (most + 1) * sums_;
      if (room.size() < size) room.resize(size, kNever);  // the rest is clear already
      plain_ = std::span(room.data(), size);
    }
  }
  FailedBranches(const FailedBranches&) = delete;
  FailedBranches& operator=(const FailedBranches&) = delete;
  ~FailedBranches() {
    for (const std::size_t entry : written_) plain_[entry] = kNever;
  }

  // The first position known to fail for (c, s): from there on no c of the
  // unpacked items add up to s. SIZE_MAX where nothing is known.
  [[nodiscard]] std::size_t first_failing(std::size_t c, Sum s) {
    if (!plain_.empty()) {
      const std::uint32_t from = plain_[c * sums_ + static_cast<std::size_t>(s)];
      return from == kNever ? SIZE_MAX : from;
    }
    if (idle_) return SIZE_MAX;
    const std::uint64_t h = hash(c, s);
    Slot* recent = recent_slot(h);
    if (recent != nullptr && recent->count == c && recent->sum == s) {
      note_answer(true);
      // The search goes on with the items before that position, and where
      // they fail too it adds the branch: its slot in the whole table is
      // asked for now (10^5 items up to 10^6 at 10 * max waited on it for
      // 70% of the samples of adding).
      prefetch_slot(h);
      return recent->from;
    }
    const std::size_t at = find(h, c, s);
    const bool known = at != kNowhere && slots_[at].count != 0;
    note_answer(known);
    if (!known) return SIZE_MAX;
    if (recent != nullptr) *recent = slots_[at];
    return slots_[at].from;
  }

  // The positions after the search has dropped its packed items: from a
  // position on the same unpacked items remain, now from its new number.
  void renumber(std::span<const std::uint32_t> new_position) {
    for (const std::size_t entry : written_) plain_[entry] = new_position[plain_[entry]];
    for (std::vector<Slot>* table : {&slots_, &recent_})
      for (Slot& slot : *table)
        if (slot.count != 0) slot.from = new_position[slot.from];
  }

  void add(std::size_t i, std::size_t c, Sum s) {
    if (idle_) return;
    if (!plain_.empty()) {
      const std::size_t entry = c * sums_ + static_cast<std::size_t>(s);
      if (plain_[entry] == kNever) written_.push_back(entry);
      plain_[entry] = std::min(plain_[entry], static_cast<std::uint32_t>(i));
      return;
    }
    if (2 * (used_ + 1) > slots_.size() && slots_.size() < kMaxSlots) grow();
    const std::uint64_t h = hash(c, s);
    std::size_t at = find(h, c, s);
    while (at == kNowhere && slots_.size() < kMaxSlots) {
      grow();
      at = find(h, c, s);
    }
    if (at == kNowhere) {
      // The table at its full size keeps the latest branches: one of those
      // a look passes on the way makes room.
      at = (home(h) + (h >> 60U) % kMostProbes) & (slots_.size() - 1);
      slots_[at].count = 0;
      --used_;
    }
    Slot& slot = slots_[at];
    if (slot.count == 0) {
      slot = {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(i), s};
      ++used_;
    } else {
      slot.from = std::min(slot.from, static_cast<std::uint32_t>(i));
    }
    if (Slot* recent = recent_slot(h)) *recent = slot;
  }

 private:
  static constexpr std::size_t kInitialSlots = std::size_t{1} << 12;
  // The table's full size, 4 MB. A deep search meets again the branches
  // it met last, and seldom those it met long ago: a table of 2^23 slots
  // (10^5 items up to 10^6 at 10 * max, simulated caches) read 27.3
  // million lines from memory, mostly to grow and to renumber, against 7.5
  // million for this one, for 55.1 against 54.0 billion instructions; one
  // of 2^17 slots, too small for a near copy, took 75.8 billion.
  static constexpr std::size_t kMaxSlots = std::size_t{1} << 18;
  // The slots a look goes over at most: past them a branch is not known.
  static constexpr std::size_t kMostProbes = 16;
  static constexpr std::size_t kNowhere = SIZE_MAX;
  static constexpr std::size_t kMaxPlain = std::size_t{1} << 25;  // 128 MB
  static constexpr std::size_t kPlainPerItem = 256;
  static constexpr std::uint32_t kNever = UINT32_MAX;
  // The questions of the trial, and the least share of them (one in 64)
  // the table must answer to stay in use.
  static constexpr std::size_t kTrialQuestions = std::size_t{1} << 16;
  static constexpr std::size_t kLeastAnswerShare = 64;

  void note_answer(bool known) {
    if (asked_ >= kTrialQuestions) return;
    answered_ += known ? 1 : 0;
    if (++asked_ == kTrialQuestions && answered_ * kLeastAnswerShare < asked_) idle_ = true;
  }

  struct Slot {
    std::uint32_t count = 0;  // 0 marks an empty slot; stored branches have c >= 2
    std::uint32_t from = 0;
    Sum sum = 0;
  };

  [[nodiscard]] static std::uint64_t hash(std::size_t c, Sum s) {
    return mixed(static_cast<std::uint64_t>(s) ^ (c * 0x9E3779B97F4A7C15ULL));
  }
  void prefetch_slot(std::uint64_t h) const { prefetch_line(&slots_[home(h)]); }
  [[nodiscard]] std::size_t home(std::uint64_t h) const {
    return static_cast<std::size_t>(h) & (slots_.size() - 1);
  }
  // The slot of (c, s), or the empty one where it would go, among the
  // first kMostProbes from its home; kNowhere where they hold others.
  [[nodiscard]] std::size_t find(std::uint64_t h, std::size_t c, Sum s) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0, at = home(h); k < kMostProbes; ++k, at = (at + 1) & mask)
      if (slots_[at].count == 0 || (slots_[at].count == c && slots_[at].sum == s)) return at;
    return kNowhere;
  }

  // Twice the slots; a branch whose slots in the new table are taken (it
  // hardly ever happens at half the load) is let go.
  void grow() {
    if (slots_.size() >= kRecentSlots) recent_.resize(kRecentSlots);
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.count == 0) continue;
      const std::size_t at = find(hash(slot.count, slot.sum), slot.count, slot.sum);
      if (at == kNowhere) continue;
      slots_[at] = slot;
      ++used_;
    }
  }

  std::span<std::uint32_t> plain_;    // by size and sum: the first failing position
  std::vector<std::size_t> written_;  // the entries of plain_ this pass set
  std::size_t sums_ = 0;
  std::vector<Slot> slots_;
  // Copies of the slots asked about or filled last, in a table that stays
  // in a near cache: a deep search asks about the same branches again and
  // again, and the whole table grows larger than the near caches (10^5
  // items up to 10^6 at 10 * max: 96% of the questions found an entry, and
  // their misses in memory took half the time).
  // It is set up once the whole table outgrows it.
  static constexpr std::size_t kRecentSlots = std::size_t{1} << 17;
  [[nodiscard]] Slot* recent_slot(std::uint64_t h) {
    if (recent_.empty()) return nullptr;
    return &recent_[static_cast<std::size_t>(h >> 40U) & (kRecentSlots - 1)];
  }
  std::vector<Slot> recent_;
  std::size_t used_ = 0;
  std::size_t asked_ = 0;
  std::size_t answered_ = 0;
  bool idle_ = false;
};

// The sums of the c lightest and c heaviest unpacked items, for every c
// that may reach t: a size whose range misses the target is settled without
// a search. Where no weight is negative the sums of the lightest only grow,
// so they stop at the first size whose lightest items pass t: a pass over a
// large store looks at as many items as its largest group can hold.
struct SizeRange {
  // From the weights and the positions of the unpacked ones, lightest first.
  SizeRange(std::span<const Weight> weights, std::span<const std::size_t> by_weight, Sum t) {
    const std::size_t n = by_weight.size();
    const bool positive = n == 0 || weights[by_weight.front()] > 0;
    lightest.push_back(0);
    heaviest.push_back(0);
    for (std::size_t c = 1; c <= n; ++c) {
      lightest.push_back(lightest.back() + weights[by_weight[c - 1]]);
      heaviest.push_back(heaviest.back() + weights[by_weight[n - c]]);
      if (positive && lightest.back() > t) break;
    }
  }
  [[nodiscard]] std::size_t items() const { return lightest.size() - 1; }
  [[nodiscard]] bool may_reach(std::size_t c, Sum t) const {
    return c <= items() && lightest[c] <= t && t <= heaviest[c];
  }
  // The largest size that may reach t.
  [[nodiscard]] std::size_t largest_size(Sum t) const {
    std::size_t c = items();
    while (c > 0 && !may_reach(c, t)) --c;
    return c;
  }
  std::vector<Sum> lightest;
  std::vector<Sum> heaviest;
};

}  // namespace packing::fast
