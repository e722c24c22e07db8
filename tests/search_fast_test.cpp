// The fast engine against the reference: every technique, forced or chosen,
// must yield the reference's rucksacks exactly, on seeded random stores of
// every kind of weight, and on the sizes only the fast engine can reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "search/candidate_groups.hpp"
#include "search/fallback_parts.hpp"
#include "search/few_item_groups.hpp"
#include "search/left_out_groups.hpp"
#include "search/pair_walk.hpp"
#include "search/parts.hpp"
#include "search/search.hpp"
#include "search/top_edge.hpp"
#include "search/top_groups.hpp"
#include "search/weight_tree.hpp"
#include "test_support.hpp"

namespace packing {
namespace {

template <fast::TableMode mode>
void search_table_mode(std::span<const Weight> weights, Sum q, const RucksackSink& sink) {
  fast::search_with_table_mode(weights, q, sink, FastPath::table, mode);
}

using testing::Engine;
using testing::search_forced;

const std::vector<Engine>& fast_engines() {
  static const std::vector<Engine> engines = {
      {"automatic", search_fast},
      {"table", search_forced<FastPath::table>},
      {"meet_in_the_middle", search_forced<FastPath::meet_in_the_middle>},
      {"fallback", search_forced<FastPath::fallback>},
      {"fallback, next targets guessed", search_forced<FastPath::fallback_guessing>},
      {"fallback, tables near the top at once", search_forced<FastPath::fallback_near_top>},
      {"fallback, filters for tables of groups",
       search_forced<FastPath::fallback_without_group_tables>},
      {"fallback, table of the last items at once", search_forced<FastPath::fallback_eager>},
      {"fallback, then tables over sums", search_forced<FastPath::fallback_then_tables>},
      {"table by suffix tables", search_table_mode<fast::TableMode::suffix_tables>},
      {"table by search", search_table_mode<fast::TableMode::search>},
      {"table by counts", search_table_mode<fast::TableMode::counts>},
      {"table by search, then tables", search_table_mode<fast::TableMode::search_then_tables>},
      {"table by counts, short search", search_table_mode<fast::TableMode::counts_short_search>},
  };
  return engines;
}

std::string describe(const std::vector<Weight>& weights, Sum q) {
  std::ostringstream text;
  text << "q=" << q << " weights:";
  for (const Weight w : weights) text << ' ' << w;
  return text.str();
}

// A second reference, written from the packing order with one shortcut: a
// pass is only run at a target some group of the unpacked items reaches,
// found by trying every group. It reaches weights of 10^9, which the
// exhaustive engine (one pass per unit of weight) cannot.
// The sums of every group of the items of weight other than 0 (packed ones
// are 0), found by trying every group.
std::vector<Sum> sums_of_every_group(const std::vector<Weight>& w) {
  std::vector<Sum> sums;
  for (std::uint32_t mask = 1; mask < (1U << w.size()); ++mask) {
    Sum s = 0;
    bool usable = true;
    for (std::size_t i = 0; i < w.size(); ++i)
      if ((mask >> i) & 1U) {
        usable = usable && w[i] != 0;
        s += w[i];
      }
    if (usable) sums.push_back(s);
  }
  return sums;
}

std::vector<Rucksack> reference_with_jumps(const std::vector<Weight>& weights, Sum q) {
  std::vector<Weight> w = weights;
  const std::size_t n = w.size();
  std::vector<Rucksack> found;
  auto largest_reachable = [&](Sum bound) {
    Sum best = 0;
    for (const Sum s : sums_of_every_group(w))
      if (s <= bound && s > best) best = s;
    return best;
  };
  Sum t = q;
  while (t > 0) {
    for (std::size_t k = 1; k <= n; ++k) {
      // Selections with k leading trues, stepped back, list the k-groups in
      // lexicographic order of their item numbers.
      std::vector<bool> pick(n, false);
      std::fill(pick.begin(), pick.begin() + static_cast<std::ptrdiff_t>(k), true);
      do {
        Sum s = 0;
        bool usable = true;
        for (std::size_t i = 0; i < n; ++i)
          if (pick[i]) {
            usable = usable && w[i] != 0;
            s += w[i];
          }
        if (!usable || s != t) continue;
        Rucksack r{found.size() + 1, {}, t};
        for (std::size_t i = 0; i < n; ++i)
          if (pick[i]) {
            r.items.push_back(i + 1);
            w[i] = 0;
          }
        found.push_back(r);
      } while (std::prev_permutation(pick.begin(), pick.end()));
    }
    const Sum bound = std::min(t - 1, std::accumulate(w.begin(), w.end(), Sum{0}));
    t = bound > 0 ? largest_reachable(bound) : 0;
  }
  return found;
}

// A third reference for many items of positive weight (sums below Sums,
// 256 unless said): the first group of the smallest size is read off from
// the left with tables of the sums reachable by exactly c of the items from
// i on, built afresh for every rucksack.
template <std::size_t Sums>
std::vector<std::vector<std::bitset<Sums>>> suffix_tables(const std::vector<Weight>& w) {
  const std::size_t n = w.size();
  std::vector<std::vector<std::bitset<Sums>>> reach(n + 1, std::vector<std::bitset<Sums>>(n + 1));
  reach[n][0].set(0);
  for (std::size_t i = n; i-- > 0;) {
    reach[i] = reach[i + 1];
    if (w[i] == 0) continue;
    for (std::size_t c = 1; c <= n; ++c)
      reach[i][c] |= reach[i + 1][c - 1] << static_cast<std::size_t>(w[i]);
  }
  return reach;
}

template <std::size_t Sums = 256>
std::vector<Rucksack> reference_by_suffix_tables(const std::vector<Weight>& weights, Sum q) {
  std::vector<Weight> w = weights;
  const std::size_t n = w.size();
  std::vector<Rucksack> found;
  Sum t = q;
  while (t > 0) {
    for (;;) {
      const auto reach = suffix_tables<Sums>(w);
      const auto target = static_cast<std::size_t>(t);
      std::size_t k = 1;
      while (k <= n && !reach[0][k][target]) ++k;
      if (k > n) break;
      Rucksack r{found.size() + 1, {}, t};
      std::size_t s = target;
      for (std::size_t i = 0; i < n && k > 0; ++i) {
        const auto wi = static_cast<std::size_t>(w[i]);
        if (w[i] == 0 || wi > s || !reach[i + 1][k - 1][s - wi]) continue;
        r.items.push_back(i + 1);
        s -= wi;
        --k;
      }
      for (const std::size_t item : r.items) w[item - 1] = 0;
      found.push_back(r);
    }
    const Sum bound = std::min(t - 1, std::accumulate(w.begin(), w.end(), Sum{0}));
    std::bitset<Sums> reachable;
    reachable.set(0);
    for (const Weight x : w) reachable |= reachable << static_cast<std::size_t>(x);
    t = 0;
    for (Sum s = bound; s > 0 && t == 0; --s)
      if (reachable[static_cast<std::size_t>(s)]) t = s;
  }
  return found;
}

// One kind of random store: how many items and which weights.
struct StoreKind {
  const char* what;  // the fault the kind is there to catch
  std::size_t max_items;
  Weight low;
  Weight high;
};

// One store and capacity of a table of cases.
struct StoreCase {
  const char* what;  // the fault the case catches
  std::vector<Weight> weights;
  Sum q;
};

// Weights drawn evenly from low to high, for tests that choose the number
// of items themselves.
struct WeightSpread {
  const char* what;  // the fault the spread catches
  Weight low;
  Weight high;
};

const std::vector<StoreKind>& store_kinds() {
  static const std::vector<StoreKind> kinds = {
      // plain positive weights: the size-by-size sweep order and the jumps
      {"positive weights", 14, 1, 20},
      // zeros are packed from the start and never join a rucksack
      {"zeros among positive weights", 12, 0, 8},
      // negatives: groups reach a target from above, the clamp falls below
      // reachable sums, and the table must step aside
      {"negative weights", 12, -6, 12},
      // many equal weights: one weight tried once per level, ties in order
      {"duplicate-heavy weights", 14, 1, 3},
      // mostly negative: the remaining weight soon ends the search
      {"mostly negative weights", 10, -9, 3},
  };
  return kinds;
}

// count weights drawn evenly from low to high.
std::vector<Weight> random_weights(std::mt19937& rng, std::size_t count, Weight low, Weight high) {
  std::vector<Weight> w(count);
  std::uniform_int_distribution<Weight> weight(low, high);
  for (Weight& x : w) x = weight(rng);
  return w;
}

// The positions of the weights in increasing weight, of equal weights in
// increasing position: the order the engine keeps its items by.
std::vector<std::size_t> positions_by_weight(const std::vector<Weight>& weights) {
  std::vector<std::size_t> by_weight(weights.size());
  std::iota(by_weight.begin(), by_weight.end(), std::size_t{0});
  std::stable_sort(by_weight.begin(), by_weight.end(),
                   [&](std::size_t a, std::size_t b) { return weights[a] < weights[b]; });
  return by_weight;
}

std::vector<Weight> random_store(std::mt19937& rng, const StoreKind& kind) {
  const std::size_t count = std::uniform_int_distribution<std::size_t>(1, kind.max_items)(rng);
  return random_weights(rng, count, kind.low, kind.high);
}

// q from below the heaviest item to far beyond the total, and q <= 0.
Sum random_q(std::mt19937& rng, const std::vector<Weight>& w) {
  const Sum heaviest = *std::max_element(w.begin(), w.end());
  const Sum total = std::accumulate(w.begin(), w.end(), Sum{0});
  const Sum top = std::max<Sum>({heaviest, total, 1}) + 3;
  switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
    case 0:
      return heaviest;
    case 6:
      return 10 * top;
    case 1:
      return std::uniform_int_distribution<Sum>(-2, 0)(rng);
    case 2:
      return std::uniform_int_distribution<Sum>(1, std::max<Sum>(1, heaviest))(rng);
    default:
      return std::uniform_int_distribution<Sum>(std::max<Sum>(1, heaviest), top)(rng);
  }
}

TEST(FastSearch, EveryPathMatchesTheExhaustiveEngineOnRandomStores) {
  std::mt19937 rng(20240611);
  for (const StoreKind& kind : store_kinds()) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 2000; ++round) {
      const std::vector<Weight> w = random_store(rng, kind);
      const Sum q = random_q(rng, w);
      SCOPED_TRACE(describe(w, q));
      const std::vector<Rucksack> expected = collect_rucksacks(search_exhaustive, w, q);
      for (const Engine& engine : fast_engines()) {
        SCOPED_TRACE(engine.name);
        ASSERT_EQ(collect_rucksacks(engine.search, w, q), expected);
      }
    }
  }
}

// The tables of pairs and groups of three by sum against trying every group:
// the first group in sweep order from an item on, with packed items (weight
// 0) passed over, over weights that repeat so that many groups share a sum,
// and over weights near the integer limits, where one stretch of the table's
// index holds many sums: there the sums asked for are those of some groups
// and their neighbours.
template <std::size_t Size>
void expect_first_groups_as_tried(std::mt19937& rng, Weight low, Weight high) {
  std::vector<Weight> weights = random_weights(rng, 24, low, high);
  std::vector<std::size_t> items;
  for (std::size_t i = 0; i < weights.size(); ++i)
    if (weights[i] != 0) items.push_back(i);
  const fast::GroupSums<Size> table(weights, items);
  std::vector<Sum> sums;
  for (Sum sum = -20; sum <= 30; ++sum) sums.push_back(sum);
  for (int asked = 0; asked < 40; ++asked) {
    Sum sum = 0;
    for (std::size_t j = 0; j < Size; ++j) sum += weights[items[rng() % items.size()]];
    sums.insert(sums.end(), {sum - 1, sum, sum + 1});
  }
  for (const std::size_t i : items)
    if (rng() % 4 == 0) weights[i] = 0;  // packed after the table was built
  for (const Sum sum : sums) {
    for (std::size_t from = 0; from <= weights.size(); ++from) {
      // Groups of positions in lexicographic order: the first that fits.
      std::optional<typename fast::GroupSums<Size>::Items> tried;
      std::array<std::size_t, Size> at{};
      const auto search = [&](auto& self, std::size_t depth, std::size_t start, Sum left) -> bool {
        if (depth == Size) return left == 0;
        for (std::size_t i = start; i < weights.size(); ++i) {
          if (weights[i] == 0) continue;
          at[depth] = i;
          if (self(self, depth + 1, i + 1, left - weights[i])) return true;
        }
        return false;
      };
      if (search(search, 0, from, sum)) tried = at;
      ASSERT_EQ(table.first(sum, from, weights), tried)
          << "size " << Size << " sum " << sum << " from " << from;
    }
  }
}

TEST(FastSearch, TablesOfGroupsBySumFindTheFirstGroupAsTryingEveryOne) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 20; ++round) {
    expect_first_groups_as_tried<2>(rng, -6, 9);
    expect_first_groups_as_tried<3>(rng, -6, 9);
    expect_first_groups_as_tried<2>(rng, INT32_MIN, INT32_MAX);
    expect_first_groups_as_tried<3>(rng, INT32_MIN, INT32_MAX);
  }
}

// The first group in sweep order of c of the candidates (positions,
// increasing) whose weights add up to s, by trying every group of them.
std::optional<std::vector<std::size_t>> first_group_by_trying(
    std::span<const std::size_t> candidates, std::span<const Weight> weights, std::size_t c,
    Sum s) {
  std::vector<std::size_t> at;
  const auto search = [&](auto& self, std::size_t next, Sum left) -> bool {
    if (at.size() == c) return left == 0;
    for (std::size_t j = next; j < candidates.size(); ++j) {
      at.push_back(candidates[j]);
      if (self(self, j + 1, left - weights[candidates[j]])) return true;
      at.pop_back();
    }
    return false;
  };
  if (!search(search, 0, s)) return std::nullopt;
  return at;
}

// The tables near the top against trying every group: the first group of c
// candidates from the j-th on adding up to s, for every count they are
// built for and every sum they say they settle, and none claimed beyond
// the least sum they were built down to. Weights close together, some
// equal, so that many groups share a sum; the least sum just below a sum
// some group reaches, so that the edge of what the tables hold is asked.
TEST(FastSearch, TablesNearTheTopFindTheFirstGroupAsTryingEveryOne) {
  std::mt19937 rng(53);
  for (int round = 0; round < 40; ++round) {
    const std::vector<Weight> weights = random_weights(rng, 14, 90, 100);
    const std::size_t most = 2 + rng() % 4;
    Sum least = 0;
    for (std::size_t j = 0; j < most; ++j) least += weights[rng() % weights.size()];
    least -= static_cast<Sum>(rng() % 8);
    const fast::TopEdgeTables tables(weights, most, least);
    ASSERT_TRUE(tables.built());
    std::size_t settled = 0;
    for (std::size_t c = 1; c <= most + 1; ++c) {
      for (Sum s = least - 120; s <= static_cast<Sum>(c) * 100 + 1; ++s) {
        // Of a sum at or above `least`, the tables settle the groups of
        // `most`; they never settle more candidates than that.
        if (c == most && s >= least) {
          EXPECT_TRUE(tables.settle(c, s)) << c << " " << s;
        }
        if (c > most) {
          EXPECT_FALSE(tables.settle(c, s)) << c << " " << s;
        }
        if (!tables.settle(c, s)) continue;
        ++settled;
        for (std::size_t from = 0; from <= weights.size(); ++from) {
          std::vector<std::size_t> candidates(weights.size() - from);
          std::iota(candidates.begin(), candidates.end(), from);
          ASSERT_EQ(tables.first(from, c, s), first_group_by_trying(candidates, weights, c, s))
              << "count " << c << " sum " << s << " from " << from;
        }
      }
    }
    EXPECT_GT(settled, 0U);
  }
}

// The table of every group of a few items against trying every group of
// them: the first in sweep order of c items from a position on adding up to
// s, with items packed after the build (weight 0) passed over, from every
// position of the store, also between and before the table's items.
// Weights spread widely, near the integer limits, and repeating so that
// many groups share a sum; a table of one weight is not built.
TEST(FastSearch, GroupsOfFewItemsFindTheFirstGroupAsTryingEveryOne) {
  const std::vector<WeightSpread> kinds = {
      {"sums hardly repeat: the tags and the order of equal sums' groups", -1000000, 1000000},
      {"sums past 32 bits, of both signs", INT32_MIN, INT32_MAX},
      {"groups of equal sums: the first in sweep order among them", 1, 200},
  };
  std::mt19937 rng(61);
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 12; ++round) {
      std::vector<Weight> weights = random_weights(rng, 20, kind.low, kind.high);
      std::vector<std::size_t> positions;
      for (std::size_t p = 0; p < weights.size(); ++p)
        if (weights[p] != 0 && rng() % 2 == 0 && positions.size() < 10) positions.push_back(p);
      const fast::FewItemGroups table(positions, weights);
      ASSERT_TRUE(table.built());
      std::vector<Sum> sums = {0, 1, -1};
      for (int asked = 0; asked < 30; ++asked) {
        Sum sum = 0;
        for (const std::size_t p : positions)
          if (rng() % 3 == 0) sum += weights[p];
        sums.insert(sums.end(), {sum - 1, sum, sum + 1});
      }
      for (const std::size_t p : positions)
        if (rng() % 5 == 0) weights[p] = 0;  // packed after the build
      for (const Sum sum : sums) {
        for (std::size_t c = 1; c <= positions.size() + 1; ++c) {
          for (std::size_t from = 0; from <= weights.size(); ++from) {
            std::vector<std::size_t> candidates;
            for (const std::size_t p : positions)
              if (p >= from && weights[p] != 0) candidates.push_back(p);
            const auto tried = first_group_by_trying(candidates, weights, c, sum);
            std::vector<std::size_t> found;
            std::optional<std::vector<std::size_t>> got;
            if (table.first(from, c, sum, weights, found)) got = found;
            ASSERT_EQ(got, tried) << "count " << c << " sum " << sum << " from " << from;
          }
        }
      }
    }
  }
  const std::vector<Weight> one_weight(12, 7);
  const std::vector<std::size_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_FALSE(fast::FewItemGroups(all, one_weight).built());
}

// The tree of weight ranges against a scan of the weights: the next unpacked
// item from a position on weighing from low to high, and the lightest and
// heaviest from a position on, as the items are packed one by one (past
// many rebuilds of the sets of the heaviest items, which answer the ranges
// open above). Ranges open at either end, closed, of every weight and of
// none; weights near the integer limits and of both signs, and many equal
// ones, so that the sets hold more items than their sizes.
TEST(FastSearch, WeightTreeFindsTheNextItemInRangeAsAScanDoes) {
  const std::vector<WeightSpread> kinds = {
      {"both signs up to the integer limits: ends of the range clamped", INT32_MIN, INT32_MAX},
      {"few distinct weights: sets of the heaviest past their sizes", 1, 5},
      {"weights up to 10^9: sets of the heaviest and the tree they fall back to", 1, 1000000000},
      {"small weights of both signs, zeros packed from the start", -3, 6},
  };
  constexpr Sum kFar = Sum{1} << 40;
  std::mt19937 rng(97);
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 3; ++round) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 700)(rng);
      std::vector<Weight> weights = random_weights(rng, n, kind.low, kind.high);
      std::vector<std::size_t> lightest_first(n);
      std::iota(lightest_first.begin(), lightest_first.end(), std::size_t{0});
      std::stable_sort(lightest_first.begin(), lightest_first.end(),
                       [&](std::size_t a, std::size_t b) { return weights[a] < weights[b]; });
      fast::WeightTree tree(weights, lightest_first);
      const auto some_weight = [&] { return Sum{weights[rng() % n]} + Sum(rng() % 3) - 1; };
      const auto ask = [&] {
        const std::size_t from = rng() % (n + 2);
        Sum low = some_weight();
        Sum high = some_weight();
        switch (rng() % 5) {
          case 0:
            high = kFar;
            break;  // open above
          case 1:
            low = -kFar;
            break;  // open below
          case 2:
            low = -kFar, high = kFar;
            break;  // every weight
          case 3:
            if (low < high) std::swap(low, high);
            break;  // none, or one weight
          default:
            if (low > high) std::swap(low, high);  // closed
        }
        std::vector<std::size_t> scanned;
        for (std::size_t p = from; p < n; ++p)
          if (weights[p] != 0 && low <= weights[p] && weights[p] <= high) scanned.push_back(p);
        const std::size_t first = scanned.empty() ? fast::WeightTree::kNone : scanned.front();
        ASSERT_EQ(tree.next(from, low, high), first)
            << "from " << from << " low " << low << " high " << high;
        // A walk over them all, or stopped after a few.
        const std::size_t most = rng() % 2 == 0 ? n : rng() % 4;
        std::vector<std::size_t> walked;
        if (tree.each_heavy_from(from, low, high, [&](std::size_t p) {
              walked.push_back(p);
              return walked.size() < most;
            })) {
          scanned.resize(std::min(scanned.size(), std::max<std::size_t>(most, 1)));
          ASSERT_EQ(walked, scanned) << "from " << from << " low " << low << " high " << high;
        }
        std::optional<std::pair<Weight, Weight>> range;
        for (std::size_t p = from; p < n; ++p)
          if (weights[p] != 0)
            range = std::pair{std::min(range ? range->first : weights[p], weights[p]),
                              std::max(range ? range->second : weights[p], weights[p])};
        ASSERT_EQ(tree.range_from(from), range) << "from " << from;
      };
      std::vector<std::size_t> order(n);
      std::iota(order.begin(), order.end(), std::size_t{0});
      std::shuffle(order.begin(), order.end(), rng);
      for (const std::size_t p : order) {
        for (int asked = 0; asked < 6 && !HasFatalFailure(); ++asked) ask();
        if (HasFatalFailure()) return;
        if (weights[p] == 0) continue;
        weights[p] = 0;
        tree.remove(p);
      }
      ask();
    }
  }
  // The sets built, then every item packed: the last rebuild of the sets
  // finds no item left.
  std::vector<Weight> weights(64);
  std::iota(weights.begin(), weights.end(), Weight{1});
  std::vector<std::size_t> lightest_first(weights.size());
  std::iota(lightest_first.begin(), lightest_first.end(), std::size_t{0});
  fast::WeightTree tree(weights, lightest_first);
  for (std::size_t look = 0; look <= weights.size(); ++look) ASSERT_EQ(tree.next(0, 60, kFar), 59U);
  for (std::size_t p = 0; p < weights.size(); ++p) {
    weights[p] = 0;
    tree.remove(p);
  }
  EXPECT_EQ(tree.next(0, 1, kFar), fast::WeightTree::kNone);
  EXPECT_EQ(tree.range_from(0), std::nullopt);
}

// The tables of the groups of two, three and four of the heaviest items
// against trying every group: for a sum above a table's floor, the first group in
// sweep order from a position at or after the table's on, with items
// packed after the build passed over, is the one the table finds (and the
// quick look at the table's sums rules none of them out), and the
// search tries every unpacked item that may belong to such a group (each
// at least s less the heaviest others). Stores of 300 items, so that the
// tables leave items out and their floors decide.
TEST(FastSearch, GroupsOfTheHeaviestItemsFindTheFirstGroupAsTryingEveryOne) {
  const std::vector<WeightSpread> kinds = {
      {"weights spread out: the floor the first item left out sets", 1, 1000000},
      {"sums past 32 bits, of both signs", INT32_MIN, INT32_MAX},
      {"equal weights at the floor: groups of the item left out's weight", 1, 60},
  };
  std::mt19937 rng(67);
  std::size_t settled = 0;
  std::size_t ruled_out = 0;
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 6; ++round) {
      const std::size_t size = 2 + static_cast<std::size_t>(round % 3);
      std::vector<Weight> weights = random_weights(rng, 300, kind.low, kind.high);
      for (Weight& w : weights)
        if (rng() % 10 == 0) w = 0;  // packed before the build
      const std::vector<std::size_t> by_weight = positions_by_weight(weights);
      const std::size_t built_from = rng() % 60;
      const fast::TopGroups table(weights, by_weight, built_from, size);
      ASSERT_TRUE(table.built());
      // Sums of the heaviest items, and next to them.
      std::vector<std::size_t> heavy;
      for (auto it = by_weight.rbegin(); it != by_weight.rend() && heavy.size() < 24; ++it)
        if (*it >= built_from && weights[*it] != 0) heavy.push_back(*it);
      std::vector<Sum> sums;
      for (int asked = 0; asked < 40; ++asked) {
        Sum sum = 0;
        for (std::size_t j = 0; j < size; ++j) sum += weights[heavy[rng() % heavy.size()]];
        sums.insert(sums.end(), {sum - 1, sum, sum + 1});
      }
      // And next to the floor, where the table leaves items out: the
      // heaviest others with the items nearest the weight that would reach
      // it, the first one left out among them.
      if (table.floor() != std::numeric_limits<Sum>::min()) {
        const Sum heaviest_others =
            std::accumulate(heavy.begin(), heavy.begin() + (size - 1), Sum{0},
                            [&](Sum sum, std::size_t p) { return sum + weights[p]; });
        std::vector<std::size_t> near_edge;
        for (std::size_t p = built_from; p < weights.size(); ++p)
          if (weights[p] != 0) near_edge.push_back(p);
        const Sum edge = table.floor() - heaviest_others;
        const auto distance = [&](std::size_t p) { return std::abs(weights[p] - edge); };
        std::partial_sort(near_edge.begin(), near_edge.begin() + 6, near_edge.end(),
                          [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
        for (auto p = near_edge.begin(); p != near_edge.begin() + 6; ++p)
          sums.insert(sums.end(), {heaviest_others + weights[*p] - 1, heaviest_others + weights[*p],
                                   heaviest_others + weights[*p] + 1});
      }
      for (const std::size_t p : heavy)
        if (rng() % 5 == 0) weights[p] = 0;  // packed after the build
      for (const Sum sum : sums) {
        if (sum <= table.floor()) continue;
        for (std::size_t from = built_from; from < weights.size(); from += 1 + rng() % 40) {
          std::vector<Sum> others;
          for (std::size_t p = from; p < weights.size(); ++p)
            if (weights[p] != 0) others.push_back(weights[p]);
          if (others.size() < size) continue;
          std::sort(others.rbegin(), others.rend());
          const Sum least =
              sum - std::accumulate(others.begin(), others.begin() + (size - 1), Sum{0});
          std::vector<std::size_t> candidates;
          for (std::size_t p = from; p < weights.size(); ++p)
            if (weights[p] != 0 && weights[p] >= least) candidates.push_back(p);
          const auto tried = first_group_by_trying(candidates, weights, size, sum);
          std::vector<std::size_t> found;
          std::optional<std::vector<std::size_t>> got;
          if (table.first(from, sum, weights, found)) got = found;
          ASSERT_EQ(got, tried) << "size " << size << " sum " << sum << " from " << from;
          settled += got ? 1U : 0U;
          // The quick look never rules out a sum the table holds.
          const bool held = table.may_hold(sum);
          ASSERT_TRUE(held || !got) << "size " << size << " sum " << sum;
          ruled_out += held ? 0U : 1U;
        }
      }
    }
  }
  EXPECT_GT(settled, 0U);
  EXPECT_GT(ruled_out, 0U);
  // The groups of four of 32 items of one weight above a lighter rest
  // outnumber the table: none is built.
  std::vector<Weight> heavy_few(300, 1);
  std::fill(heavy_few.begin(), heavy_few.begin() + 32, 10);
  std::vector<std::size_t> by_weight(heavy_few.size());
  std::iota(by_weight.rbegin(), by_weight.rend(), std::size_t{0});
  EXPECT_FALSE(fast::TopGroups(heavy_few, by_weight, 0, 4).built());
  EXPECT_TRUE(fast::TopGroups(heavy_few, by_weight, 0, 3).built());
}

// The count of the groups above a sum, against trying every group: over
// weights with ties and of both signs, sums at and next to group sums, and
// limits that cut the count short by one or more.
TEST(FastSearch, CountsOfGroupsAboveASumMatchTryingEveryGroup) {
  std::mt19937 rng(79);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = 1 + static_cast<std::size_t>(round % 4);
    const Weight high = round % 3 == 0 ? 8 : 1000;
    std::vector<Sum> w;
    for (const Weight x : random_weights(rng, size + rng() % 14, -high / 2, high)) w.push_back(x);
    std::sort(w.rbegin(), w.rend());
    // Every group's sum, by trying every set of `size` of them.
    std::vector<Sum> sums;
    for (std::uint32_t set = 0; set < (1U << w.size()); ++set) {
      if (static_cast<std::size_t>(std::popcount(set)) != size) continue;
      Sum sum = 0;
      for (std::size_t j = 0; j < w.size(); ++j)
        if (((set >> j) & 1U) != 0) sum += w[j];
      sums.push_back(sum);
    }
    const Sum least = sums[rng() % sums.size()] + static_cast<Sum>(rng() % 3) - 1;
    const auto above = static_cast<std::size_t>(
        std::count_if(sums.begin(), sums.end(), [&](Sum sum) { return sum > least; }));
    for (const std::size_t most : {above + 1, above, above / 2, std::size_t{0}}) {
      ASSERT_EQ(fast::count_groups_above(w, size, least, most), std::min(above, most + 1))
          << "size " << size << " of " << w.size() << ", least " << least << ", most " << most;
    }
  }
}

// How many of the heaviest items a table of their groups takes: the most
// of 32, 64, 128, 256 or all of them whose groups above the floor that the
// first item left out sets fit the table, counted here group by group.
// Weights of few values make many groups tie at the floor, so that the
// counts overflow at every step.
TEST(FastSearch, TablesOfTheHeaviestGroupsTakeTheMostItemsThatFit) {
  const std::vector<WeightSpread> kinds = {
      {"weights spread out", 1, 1000000},
      {"few values: counts that overflow", 1, 40},
      {"both signs", INT32_MIN, INT32_MAX},
  };
  constexpr std::size_t kMost = fast::TopGroups::kMostGroups;
  std::mt19937 rng(73);
  std::size_t short_of_all = 0;
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 9; ++round) {
      const std::size_t size = 2 + static_cast<std::size_t>(round % 3);
      std::vector<Weight> weights = random_weights(rng, 40 + rng() % 400, kind.low, kind.high);
      for (Weight& w : weights)
        if (rng() % 10 == 0) w = 0;  // packed
      const std::vector<std::size_t> by_weight = positions_by_weight(weights);
      const std::size_t from = rng() % 20;
      const fast::TopGroups table(weights, by_weight, from, size);
      std::vector<Sum> heavy;  // decreasing
      for (std::size_t p = from; p < weights.size(); ++p)
        if (weights[p] != 0) heavy.push_back(weights[p]);
      std::sort(heavy.rbegin(), heavy.rend());
      // The groups of `size` of the m heaviest above the floor for m, up
      // to one more than the table holds.
      const auto groups_above = [&](std::size_t m) {
        const Sum floor = m >= heavy.size() ? std::numeric_limits<Sum>::min()
                                            : std::accumulate(heavy.begin(),
                                                              heavy.begin() + (size - 1), heavy[m]);
        std::size_t count = 0;
        std::vector<std::size_t> at(size);
        const auto pick = [&](const auto& self, std::size_t depth, std::size_t start, Sum sum) {
          for (std::size_t j = start; j < m && count <= kMost; ++j) {
            Sum best = sum;  // this item and the heaviest after it
            for (std::size_t k = 0; k < size - depth && j + k < m; ++k) best += heavy[j + k];
            if (j + (size - depth) > m || best <= floor) return;
            if (depth + 1 == size)
              ++count;
            else
              self(self, depth + 1, j + 1, sum + heavy[j]);
          }
        };
        pick(pick, 0, 0, 0);
        return count;
      };
      const std::size_t all = std::min<std::size_t>(256, heavy.size());
      if (!table.built()) {
        EXPECT_GT(groups_above(std::min<std::size_t>(32, heavy.size())), kMost);
        continue;
      }
      EXPECT_EQ(groups_above(table.items()), table.groups()) << "size " << size;
      EXPECT_LE(table.groups(), kMost);
      if (table.items() < all) {
        ++short_of_all;
        EXPECT_GT(groups_above(std::min(2 * table.items(), heavy.size())), kMost)
            << "size " << size << ", " << table.items() << " items";
      }
    }
  }
  EXPECT_GT(short_of_all, 0U);
}

// The spreads of weights the searches among a few candidates are tried
// with, the last of equal sums up to `equal_high`; their positions lie
// among kCandidatePositions, the last of them an item the caller had
// chosen (kChosenBefore).
std::vector<WeightSpread> candidate_spreads(Weight equal_high) {
  return {
      {"sums hardly repeat: the bounds that pass branches over", -1000000, 1000000},
      {"sums past 32 bits, of both signs", INT32_MIN, INT32_MAX},
      {"groups of equal sums: the first in sweep order among them", 1, equal_high},
  };
}
constexpr std::size_t kCandidatePositions = 100;
constexpr std::size_t kChosenBefore = kCandidatePositions - 1;

// The search among a few candidates against trying every group of them:
// the first in sweep order of c candidates adding up to s, appended after
// what the caller's group already holds and nothing left behind where
// none does. One object serves every round, so that bounds left from a
// larger set of candidates would show. Trying every group of many
// candidates takes long: of more than 12, groups of up to five.
TEST(FastSearch, GroupsAmongFewCandidatesFindTheFirstGroupAsTryingEveryOne) {
  const std::vector<WeightSpread> kinds = candidate_spreads(12);
  std::mt19937 rng(67);
  fast::CandidateGroups groups;
  fast::CandidateGroups sized;
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 30; ++round) {
      const std::vector<Weight> weights =
          random_weights(rng, kCandidatePositions, kind.low, kind.high);
      const std::size_t count = rng() % (fast::CandidateGroups::kMostCandidates + 1);
      std::vector<std::size_t> positions(kCandidatePositions);
      std::iota(positions.begin(), positions.end(), std::size_t{0});
      std::shuffle(positions.begin(), positions.end(), rng);
      positions.resize(count);
      std::sort(positions.begin(), positions.end());
      std::vector<Weight> candidate_weights;
      for (const std::size_t p : positions) candidate_weights.push_back(weights[p]);
      groups.assign(positions, candidate_weights);
      std::vector<Sum> sums = {0, 1, -1};
      for (int asked = 0; asked < 8; ++asked) {
        Sum sum = 0;
        for (const Weight w : candidate_weights)
          if (rng() % 3 == 0) sum += w;
        sums.insert(sums.end(), {sum - 1, sum, sum + 1});
      }
      for (const Sum sum : sums) {
        for (std::size_t c = 0; c <= count + 1; ++c) {
          if (count > 12 && c > 5) continue;
          const auto tried =
              c == 0 ? std::nullopt : first_group_by_trying(positions, weights, c, sum);
          std::vector<std::size_t> chosen = {kChosenBefore};
          std::optional<std::vector<std::size_t>> got;
          if (groups.first(c, sum, chosen)) got.emplace(chosen.begin() + 1, chosen.end());
          ASSERT_EQ(got, tried) << "count " << c << " sum " << sum << " of " << count;
          if (!got) {
            EXPECT_EQ(chosen, std::vector<std::size_t>{kChosenBefore});
          }
          // As the search assigns them, with bounds for groups of c only:
          // the lightest and heaviest kept are then fewer than the
          // candidates.
          if (c == 0 || c > count) continue;
          sized.assign(positions, candidate_weights, c);
          std::vector<std::size_t> sized_chosen;
          std::optional<std::vector<std::size_t>> sized_got;
          if (sized.first(c, sum, sized_chosen)) sized_got = sized_chosen;
          ASSERT_EQ(sized_got, tried) << "bounds for " << c << " only, sum " << sum;
        }
      }
    }
  }
}

// The first group that leaves out a few of its candidates, against trying
// every set of candidates to leave out: the groups kept are compared in
// sweep order directly, so that a search that picks the left-out ones in
// the wrong order shows. One object serves every round, so that bounds
// left from a larger set of candidates would show.
TEST(FastSearch, GroupsLeavingOutFewCandidatesFindTheFirstGroupAsTryingEveryOne) {
  const std::vector<WeightSpread> kinds = candidate_spreads(6);
  constexpr std::size_t kMostLeftOut = fast::LeftOutGroups::kMostLeftOut;
  std::mt19937 rng(71);
  fast::LeftOutGroups groups;
  // For each sum, the first group in sweep order of the candidates less
  // `left_out` of them adding up to it: every left-out set tried.
  const auto first_by_trying = [](std::span<const std::size_t> positions,
                                  std::span<const Weight> weights, std::size_t left_out,
                                  std::span<const Sum> sums) {
    std::vector<std::optional<std::vector<std::size_t>>> best(sums.size());
    std::vector<bool> out(positions.size(), false);
    std::fill(out.end() - static_cast<std::ptrdiff_t>(left_out), out.end(), true);
    std::vector<std::size_t> kept;
    do {
      kept.clear();
      Sum sum = 0;
      for (std::size_t j = 0; j < positions.size(); ++j)
        if (!out[j]) {
          kept.push_back(positions[j]);
          sum += weights[j];
        }
      for (std::size_t a = 0; a < sums.size(); ++a)
        if (sum == sums[a] && (!best[a] || kept < *best[a])) best[a] = kept;
    } while (std::next_permutation(out.begin(), out.end()));
    return best;
  };
  const auto choices = [](std::size_t n, std::size_t r) {
    double ways = 1;
    for (std::size_t i = 0; i < r; ++i)
      ways = ways * static_cast<double>(n - i) / static_cast<double>(i + 1);
    return ways;
  };
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 40; ++round) {
      // Up to 60 candidates, where trying every left-out set is quick.
      const std::size_t count = rng() % 61;
      std::vector<std::size_t> positions(kCandidatePositions - 1);
      std::iota(positions.begin(), positions.end(), std::size_t{0});
      std::shuffle(positions.begin(), positions.end(), rng);
      positions.resize(count);
      std::sort(positions.begin(), positions.end());
      const std::vector<Weight> weights = random_weights(rng, count, kind.low, kind.high);
      const Sum total = std::accumulate(weights.begin(), weights.end(), Sum{0});
      std::vector<Sum> sums = {total, total - 1};
      for (int asked = 0; asked < 6; ++asked) {
        Sum left = 0;
        for (const Weight w : weights)
          if (rng() % 8 == 0) left += w;
        sums.insert(sums.end(), {total - left - 1, total - left, total - left + 1});
      }
      for (std::size_t left_out = 0; left_out <= kMostLeftOut + 1; ++left_out) {
        if (left_out > count || choices(count, left_out) > 20000) break;
        const std::size_t c = count - left_out;
        const auto tried = first_by_trying(positions, weights, left_out, sums);
        for (std::size_t a = 0; a < sums.size(); ++a) {
          std::vector<std::size_t> chosen = {kChosenBefore};
          std::optional<std::vector<std::size_t>> got;
          if (groups.first(positions, weights, c, sums[a], chosen))
            got.emplace(chosen.begin() + 1, chosen.end());
          // Beyond the most it leaves out it finds nothing.
          const auto expected = left_out > kMostLeftOut ? std::nullopt : tried[a];
          ASSERT_EQ(got, expected) << "count " << c << " sum " << sums[a] << " of " << count;
          if (!got) {
            EXPECT_EQ(chosen, std::vector<std::size_t>{kChosenBefore});
          }
        }
      }
    }
  }
}

// The same over up to 60 candidates of two or three small weights, where
// the search meets the same branches by many ways and far more left-out
// sets than could be tried one by one: against keeping, position by
// position, each candidate the ones after it can still complete (their
// sums by count, from the last candidate back, as sets of bits).
TEST(FastSearch, GroupsLeavingOutFewOfFewWeightsFindTheFirstGroupByTheirSums) {
  constexpr std::size_t kMostSum = 60 * 180;
  using Reach = std::bitset<kMostSum + 1>;
  // reach[j * (c + 1) + r]: the sums of r of the candidates from the j-th on.
  const auto sums_by_count = [](std::span<const Weight> weights, std::size_t c) {
    const std::size_t m = weights.size();
    std::vector<Reach> reach((m + 1) * (c + 1));
    reach[m * (c + 1)].set(0);
    for (std::size_t j = m; j-- > 0;)
      for (std::size_t r = 0; r <= c; ++r) {
        reach[j * (c + 1) + r] = reach[(j + 1) * (c + 1) + r];
        if (r > 0) reach[j * (c + 1) + r] |= reach[(j + 1) * (c + 1) + r - 1] << weights[j];
      }
    return reach;
  };
  const auto first_by_sums = [](const std::vector<Reach>& reach,
                                std::span<const std::size_t> positions,
                                std::span<const Weight> weights, std::size_t c, Sum s) {
    std::optional<std::vector<std::size_t>> kept;
    if (s < 0 || s > static_cast<Sum>(kMostSum) || !reach[c][static_cast<std::size_t>(s)])
      return kept;
    kept.emplace();
    for (std::size_t j = 0; j < weights.size() && kept->size() < c; ++j) {
      const std::size_t r = c - kept->size() - 1;
      const Sum rest = s - weights[j];
      if (rest >= 0 && reach[(j + 1) * (c + 1) + r][static_cast<std::size_t>(rest)]) {
        kept->push_back(positions[j]);
        s = rest;
      }
    }
    return kept;
  };
  struct FewWeights {
    const char* what;
    std::vector<Weight> weights;
  };
  const std::vector<FewWeights> kinds = {
      // Many of 1 and a few of 180: the fuzzer's store that took seconds.
      {"1 and 180", {1, 1, 1, 1, 1, 1, 1, 1, 1, 180}},
      // Three weights whose sums show how many of each a set holds: a
      // branch fails or not by the candidates after it, not by its sum alone.
      {"1, 10 and 100", {1, 10, 100}},
      // Three weights that share sums: the same sums left by other ways.
      {"2, 3 and 5", {2, 3, 5}},
      // One weight: every left-out set of one count alike.
      {"7 only", {7}},
  };
  std::mt19937 rng(83);
  fast::LeftOutGroups groups;
  for (const FewWeights& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 12; ++round) {
      const std::size_t count = 40 + rng() % 21;
      std::vector<std::size_t> positions(count);
      std::iota(positions.begin(), positions.end(), std::size_t{3});
      std::vector<Weight> weights(count);
      for (Weight& w : weights) w = kind.weights[rng() % kind.weights.size()];
      const Sum total = std::accumulate(weights.begin(), weights.end(), Sum{0});
      for (std::size_t left_out = 1; left_out <= fast::LeftOutGroups::kMostLeftOut; ++left_out) {
        const std::size_t c = count - left_out;
        const std::vector<Reach> reach = sums_by_count(weights, c);
        const Weight heaviest = *std::max_element(kind.weights.begin(), kind.weights.end());
        const Sum most_left_out = static_cast<Sum>(left_out) * heaviest + 1;
        for (Sum less = 0; less <= most_left_out; less += 1 + static_cast<Sum>(rng() % 37)) {
          const Sum s = total - less;
          std::vector<std::size_t> chosen;
          std::optional<std::vector<std::size_t>> got;
          if (groups.first(positions, weights, c, s, chosen)) got = chosen;
          ASSERT_EQ(got, first_by_sums(reach, positions, weights, c, s))
              << "count " << c << " sum " << s << " of " << count;
        }
      }
    }
  }
}

// The walk from both ends for the last two items, against trying every
// pair: the first pair in sweep order from a position on, with items packed
// after the walk was set up passed over. Hundreds of items, so that the
// walk passes long stretches many weights at a time, and sums that some
// pair reaches, as the walk stops at stretches that hold one.
TEST(FastSearch, PairWalkFindsTheFirstPairAsTryingEveryOne) {
  const std::vector<WeightSpread> kinds = {
      {"pairs are rare: long stretches passed at once", 1, 1000000000},
      {"weights of both signs near the 32-bit edge", INT32_MIN / 2, INT32_MAX / 2},
      {"many equal weights: the first of each weight", 1, 40},
  };
  std::mt19937 rng(79);
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 20; ++round) {
      const std::size_t n = 2 + rng() % 1500;
      std::vector<Weight> weights = random_weights(rng, n, kind.low, kind.high);
      std::replace(weights.begin(), weights.end(), Weight{0}, Weight{1});
      const std::vector<std::size_t> by_weight = positions_by_weight(weights);
      const std::size_t top = rng() % 4 == 0 ? rng() % n : 0;
      const fast::PairWalk walk(weights, by_weight, top);
      for (std::size_t i = 0; i < n; ++i)
        if (rng() % 5 == 0) weights[i] = 0;  // packed since
      for (int asked = 0; asked < 10; ++asked) {
        const std::size_t from = top + rng() % (n - top);
        std::vector<std::size_t> left;
        for (std::size_t i = from; i < n; ++i)
          if (weights[i] != 0) left.push_back(i);
        if (left.size() < 2) continue;
        const std::size_t a = left[rng() % left.size()];
        const std::size_t b = left[rng() % left.size()];
        const Sum s = Sum{weights[a]} + weights[b] + (asked % 3 == 0 ? 1 : 0);
        std::optional<std::pair<std::size_t, std::size_t>> tried;
        for (std::size_t x = 0; x < left.size() && !tried; ++x)
          for (std::size_t y = x + 1; y < left.size() && !tried; ++y)
            if (Sum{weights[left[x]]} + weights[left[y]] == s) tried.emplace(left[x], left[y]);
        const auto [lightest, heaviest] = std::minmax_element(
            left.begin(), left.end(),
            [&](std::size_t x, std::size_t y) { return weights[x] < weights[y]; });
        std::size_t walked = 0;
        ASSERT_EQ(walk.first(s, from, weights, walked, weights[*lightest], weights[*heaviest]),
                  tried)
            << "n " << n << " from " << from << " sum " << s;
      }
    }
  }
}

// Long walks, which run as two over stretches of their own, against the
// first pair of every sum, known up front from all pairs in sweep order:
// every sum some pair reaches is asked (a sample of them for wide weights),
// so that pairs whose lighter item lies at any point of the walk are met,
// where one walk hands over to the other included.
TEST(FastSearch, LongPairWalksFindTheFirstPairOfEverySum) {
  const std::vector<WeightSpread> kinds = {
      {"pairs are rare: a pair next to where the walks part is missed", 1, 1000000000},
      {"a few hundred weights: pairs of equal weights, half the sum, in either walk", 1, 400},
  };
  std::mt19937 rng(83);
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 2; ++round) {
      // A power of two first: the walk's arrays then end where their
      // memory does, and a look past them is caught under the sanitizers.
      const std::size_t n = round == 0 ? 2048 : 1200 + rng() % 800;
      std::vector<Weight> weights = random_weights(rng, n, kind.low, kind.high);
      const std::vector<std::size_t> by_weight = positions_by_weight(weights);
      const fast::PairWalk walk(weights, by_weight, 0);
      for (std::size_t i = 0; i < n; ++i)
        if (rng() % 8 == 0) weights[i] = 0;  // packed since
      const std::size_t from = rng() % 2 == 0 ? 0 : rng() % (n / 4);
      std::vector<std::size_t> left;
      for (std::size_t i = from; i < n; ++i)
        if (weights[i] != 0) left.push_back(i);
      std::unordered_map<Sum, std::pair<std::size_t, std::size_t>> first_of_sum;
      first_of_sum.reserve(left.size() * left.size() / 2);
      for (std::size_t x = 0; x < left.size(); ++x)
        for (std::size_t y = x + 1; y < left.size(); ++y)
          first_of_sum.try_emplace(Sum{weights[left[x]]} + weights[left[y]], left[x], left[y]);
      const auto [lightest, heaviest] = std::minmax_element(
          left.begin(), left.end(),
          [&](std::size_t x, std::size_t y) { return weights[x] < weights[y]; });
      const std::size_t every = std::max<std::size_t>(1, first_of_sum.size() / 10000);
      std::size_t asked = 0;
      for (const auto& [sum, first] : first_of_sum) {
        if (asked++ % every != 0) continue;
        std::size_t walked = 0;
        ASSERT_EQ(walk.first(sum, from, weights, walked, weights[*lightest], weights[*heaviest]),
                  std::optional(first))
            << "n " << n << " from " << from << " sum " << sum;
        // One more than a sum some pair reaches, where none does.
        if (first_of_sum.count(sum + 1) == 0) {
          ASSERT_EQ(
              walk.first(sum + 1, from, weights, walked, weights[*lightest], weights[*heaviest]),
              std::nullopt)
              << "n " << n << " from " << from << " sum " << sum + 1;
        }
      }
      // Sums beyond every pair's reach, above and below: nothing is left
      // to walk.
      const auto [least, most] =
          std::minmax_element(first_of_sum.begin(), first_of_sum.end(),
                              [](const auto& x, const auto& y) { return x.first < y.first; });
      for (const Sum beyond : {least->first - 1, most->first + 1, 2 * most->first}) {
        std::size_t walked = 0;
        ASSERT_EQ(walk.first(beyond, from, weights, walked, weights[*lightest], weights[*heaviest]),
                  std::nullopt)
            << "n " << n << " from " << from << " sum " << beyond;
      }
    }
  }
}

// The bounds the fallback prunes by, against sorting each stretch: at a
// block's start they are the sums of the c lightest and c heaviest unpacked
// items exactly, and inside a block they still hold.
TEST(FastSearch, SuffixBoundsHoldTheLightestAndHeaviestOfEveryStretch) {
  struct Case {
    std::size_t items;
    std::size_t most;
    std::size_t start;
    std::size_t packed_every;  // every so many items, from the first, packed
    const char* catches;
  };
  // One object for all, built anew in place each time, as after a rucksack.
  const std::array<Case, 8> cases = {{
      {300, 12, 0, 7, "one item a block: a shared row read where the kept items changed"},
      {300, 12, 140, 7, "a build from the middle: rows of the blocks before start read"},
      {120000, 60, 5000, 7, "several items a block: a block's new items not kept"},
      {300, 40, 0, 7, "one item a block after several: the kept items of the last build read"},
      {300, 6, 10, 7, "fewer sizes than the last build: its longer rows read"},
      {20, 30, 0, 7, "more sizes than items: sizes past the kept items said to reach"},
      {40, 4, 0, 1, "every item packed: the edges read from no kept items"},
      {300, 10, 0, 2, "every other item packed: a run of eight read past a packed one"},
  }};
  std::mt19937 rng(20261222);
  fast::SuffixBounds bounds;
  for (const Case& c : cases) {
    std::vector<Weight> weights(c.items);
    for (Weight& w : weights) w = static_cast<Weight>(rng() % 2001) - 500;
    for (std::size_t i = 0; i < weights.size(); i += c.packed_every) weights[i] = 0;
    bounds.build(weights, c.most, c.start);
    const std::size_t block = std::bit_ceil((c.items + 1) * (c.most + 1) / fast::kBoundEntries + 1);
    std::vector<std::size_t> positions = {c.start, c.start + 1, weights.size() - 1};
    for (std::size_t p = c.start; p < weights.size(); p += weights.size() / 29 + 1)
      positions.insert(positions.end(), {p, p - p % block, p + 3});
    for (const std::size_t i : positions) {
      if (i < c.start || i >= weights.size()) continue;
      const bool exact = i % block == 0;
      std::vector<Weight> stretch;
      for (std::size_t j = i; j < weights.size(); ++j)
        if (weights[j] != 0) stretch.push_back(weights[j]);
      std::sort(stretch.begin(), stretch.end());
      Sum lightest = 0;
      Sum heaviest = 0;
      for (std::size_t k = 1; k <= c.most; ++k) {
        const std::optional<std::pair<Sum, Sum>> sums = bounds.sums(i, k);
        if (k > stretch.size()) {
          if (exact) {
            EXPECT_FALSE(sums) << c.catches << " at " << i << " size " << k;
          }
          continue;
        }
        lightest += stretch[k - 1];
        heaviest += stretch[stretch.size() - k];
        ASSERT_TRUE(sums) << c.catches << " at " << i << " size " << k;
        EXPECT_LE(sums->first, lightest) << c.catches << " at " << i << " size " << k;
        EXPECT_GE(sums->second, heaviest) << c.catches << " at " << i << " size " << k;
        if (exact) {
          EXPECT_EQ(*sums, std::pair(lightest, heaviest)) << c.catches << " at " << i;
        }
        EXPECT_TRUE(bounds.may_reach(i, k, lightest)) << c.catches << " at " << i;
        EXPECT_FALSE(bounds.may_reach(i, k, sums->first - 1)) << c.catches << " at " << i;
      }
    }
  }
}

// The filters that rule sums out: every value added is held; a filter over
// a range narrow for its values holds no other, and one over a wide range
// lets few others through.
TEST(FastSearch, PresenceFiltersHoldWhatWasAddedAndExactOnesNothingElse) {
  using Layout = fast::PresenceFilter::Layout;
  struct Case {
    std::size_t values;
    Sum least;
    Sum most;
    Layout layout;  // where a bit for each value would take too much room
    bool exact;
    const char* catches;
  };
  constexpr Sum kFar = Sum{1} << 40;
  const std::array<Case, 7> cases = {{
      {1000, 0, 9999, Layout::hashed, true, "a bit for each value: its offset taken wrong"},
      {1000, -kFar, -kFar + 15999, Layout::hashed, true, "far below zero: the offset overflows"},
      {1000, 5, 5 + 64 * 1024, Layout::hashed, false, "as many words as hashing takes"},
      {1000, 0, Sum{1} << 33, Layout::hashed, false, "a wide range: hashed, few let through"},
      {1000, 0, 9999, Layout::by_range, true, "narrow enough for a bit each, by range or not"},
      {1000, 5, 5 + 64 * 1024, Layout::by_range, false, "by range: the last word left out"},
      {1000, -kFar, Sum{1} << 33, Layout::by_range, false, "by range: values past the range"},
  }};
  std::mt19937_64 rng(20261223);
  for (const Case& c : cases) {
    fast::PresenceFilter filter(c.values, c.least, c.most, fast::PresenceFilter::Uncleared{},
                                c.layout);
    filter.clear_words(0, SIZE_MAX);
    EXPECT_EQ(filter.exact(), c.exact) << c.catches;
    // Words by range hold no value outside the range.
    const bool in_order = c.exact || c.layout == Layout::by_range;
    EXPECT_EQ(filter.in_value_order(), in_order) << c.catches;
    const auto span = static_cast<std::uint64_t>(c.most - c.least);
    std::vector<Sum> added = {c.least, c.most};
    while (added.size() < c.values) added.push_back(c.least + static_cast<Sum>(rng() % span));
    for (const Sum v : added) filter.add(v);
    for (const Sum v : added) EXPECT_TRUE(filter.may_hold(v)) << c.catches << ": " << v;
    std::sort(added.begin(), added.end());
    std::size_t others = 0;
    std::size_t let_through = 0;
    for (std::size_t tries = 0; tries < 20000; ++tries) {
      const Sum v = c.least + static_cast<Sum>(rng() % span);
      if (std::binary_search(added.begin(), added.end(), v)) continue;
      ++others;
      if (filter.may_hold(v)) ++let_through;
    }
    if (c.exact) {
      EXPECT_EQ(let_through, 0U) << c.catches;
    }
    // Words by range may take twice the values hashed ones do.
    EXPECT_LT(let_through * (c.layout == Layout::by_range ? 10 : 25), others) << c.catches;
    if (in_order) {
      EXPECT_FALSE(filter.may_hold(c.least - 1)) << c.catches;
      EXPECT_FALSE(filter.may_hold(c.most + 1)) << c.catches;
    }
  }
}

// The filter of pair sums filled a stretch of sums at a time from several
// threads holds exactly the pair sums within its range, however the
// stretches and the threads divide the sums; one by range too wide for a
// bit a sum holds every one of them and lets few others through.
TEST(FastSearch, PairSumsFilledByStretchesAreExactlyThePairSums) {
  struct Case {
    Weight low;
    Weight high;
    std::size_t weights;
    Sum from_lightest;  // the filter's least value above the lightest pair's sum
    Sum below_heaviest;
    std::size_t threads;
    Sum stretch;
    bool by_range;  // room for as many values as pairs, not a bit a sum
    const char* catches;
  };
  constexpr Weight kWide = 10'000'000;
  const std::array<Case, 7> cases = {{
      {1, 100000, 300, 0, 0, 3, 64, false, "a weight's partner carried wrong between stretches"},
      {-5000, 5000, 200, 0, 0, 4, 128, false, "negative weights: a thread's first partners"},
      {1, 50, 120, 0, 0, 2, 64, false, "equal weights: a pair of two items of one weight"},
      {1, 100000, 300, 70000, 50000, 5, 192, false, "a range inside the pairs' sums"},
      {1, 1000, 40, 0, 0, 8, 1 << 21, false, "more threads than stretches: one filled twice"},
      {1, kWide, 300, 0, 0, 3, 64, true, "by range: a stretch's words counted a bit a sum"},
      {1, kWide, 300, 7'000'000, 5'000'000, 5, 192, true, "by range: sums outside added"},
  }};
  std::mt19937_64 rng(20261225);
  for (const Case& c : cases) {
    std::uniform_int_distribution<Weight> weight(c.low, c.high);
    std::vector<Sum> weights(c.weights);
    for (Sum& w : weights) w = weight(rng);
    std::sort(weights.begin(), weights.end());
    std::vector<Sum> sums;
    for (std::size_t a = 0; a < weights.size(); ++a)
      for (std::size_t b = a + 1; b < weights.size(); ++b) sums.push_back(weights[a] + weights[b]);
    std::sort(sums.begin(), sums.end());
    const Sum least = sums.front() + c.from_lightest;
    const Sum most = sums.back() - c.below_heaviest;
    const auto span = static_cast<std::size_t>(most - least) + 1;
    fast::PresenceFilter filter(c.by_range ? sums.size() : span, least, most,
                                fast::PresenceFilter::Uncleared{},
                                fast::PresenceFilter::Layout::by_range);
    ASSERT_EQ(filter.exact(), !c.by_range) << c.catches;
    // What the filter held before the fill must be gone after it.
    filter.clear_words(0, SIZE_MAX);
    for (Sum v = least; v <= most; v += 7) filter.add(v);
    fast::fill_pair_sums(filter, weights, most, c.threads, c.stretch);
    std::size_t missed = 0;
    std::size_t others = 0;
    std::size_t let_through = 0;
    for (Sum v = least; v <= most; ++v) {
      const bool held = filter.may_hold(v);
      if (std::binary_search(sums.begin(), sums.end(), v)) {
        missed += held ? 0U : 1U;
      } else {
        ++others;
        let_through += held ? 1U : 0U;
      }
    }
    EXPECT_EQ(missed, 0U) << c.catches;
    if (c.by_range) {
      EXPECT_LT(let_through * 8, others) << c.catches;
    } else {
      EXPECT_EQ(let_through, 0U) << c.catches;
    }
  }
}

// The pool's filter of the sums of groups of three, by range, filled in
// no order of the sums: every group of three unpacked items up to the
// target must get through it, from a full filter or one of the lighter
// groups only, and it must rule out some sums, or it tells nothing.
TEST(FastSearch, FiltersOfGroupsOfThreeLetEveryGroupOfUnpackedItemsThrough) {
  struct Case {
    WeightSpread spread;
    std::size_t items;
    std::size_t most_groups;  // SIZE_MAX: every group up to the target
  };
  const std::array<Case, 6> cases = {{
      // many values a word: a sum's word taken from the wrong offset
      {{"wide", 1, 1'000'000'000}, 90, SIZE_MAX},
      // the lighter groups only: a window inside the sums
      {{"a window of the lighter groups", 1, 1'000'000'000}, 90, 20'000},
      // millions of groups, filled on several threads where there are
      // processors for them, each thread its own stretch of words: groups
      // lost at the stretches' ends
      {{"many groups", 1, 1'000'000'000}, 240, SIZE_MAX},
      {{"many groups in a window", 1, 1'000'000'000}, 240, std::size_t{1} << 21},
      // sums past 32 bits below zero and above
      {{"both signs near the limits", INT32_MIN, INT32_MAX}, 80, SIZE_MAX},
      // sums near 3 * 2^31: offsets from a least far above zero
      {{"near the upper limit", INT32_MAX - 100'000'000, INT32_MAX}, 80, SIZE_MAX},
  }};
  std::mt19937 rng(20261227);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spread.what);
    const std::vector<Weight> w = random_weights(rng, c.items, c.spread.low, c.spread.high);
    std::vector<Sum> sums;
    for (std::size_t a = 0; a < w.size(); ++a)
      for (std::size_t b = a + 1; b < w.size(); ++b)
        for (std::size_t d = b + 1; d < w.size(); ++d) sums.push_back(Sum{w[a]} + w[b] + w[d]);
    const Sum t = *std::max_element(sums.begin(), sums.end());
    const RucksackSink ignore = [](const Rucksack&) {};
    fast::Pool pool(w, ignore);
    pool.leave_out_group_tables();
    if (c.most_groups != SIZE_MAX) pool.limit_filters(c.most_groups);
    pool.count_triple_scans(sums.size(), t, false);
    const std::optional<fast::Pool::GroupFilter> filter = pool.triple_filter();
    ASSERT_TRUE(filter.has_value());
    for (const Sum s : sums) {
      ASSERT_TRUE(filter->may_reach(s)) << s;
      ASSERT_FALSE(pool.no_triple_adds_up_to(s)) << s;
    }
    // Next to the groups' sums, within the filter's window, most sums are
    // those of no group.
    std::size_t asked = 0;
    std::size_t ruled_out = 0;
    for (const Sum s : sums) {
      if (s + 1 < filter->least || s + 1 > filter->most) continue;
      ++asked;
      ruled_out += pool.no_triple_adds_up_to(s + 1) ? 1U : 0U;
    }
    EXPECT_GT(ruled_out, asked / 2);
    EXPECT_GT(asked, std::min(c.most_groups, sums.size()) / 2);
  }
}

// What the fallback knows of failed branches, once it has dropped the
// packed items and numbered the rest afresh: a branch that failed from an
// old position on fails from the new number of the first unpacked item at
// or after it, no earlier and no later.
TEST(FastSearch, FailedBranchesMoveWithTheItemsWhenPackedOnesAreDropped) {
  struct Case {
    std::optional<Sum> top;  // sums up to top index a plain table; none: hashed
    const char* catches;
  };
  const std::array<Case, 2> cases = {{
      {Sum{100}, "the plain table's entries left at their old positions or moved too far"},
      {std::nullopt, "the hashed entries left at their old positions or moved too far"},
  }};
  // Positions 0 to 9, of which 1, 2, 5 and 6 are packed: 0 3 4 7 8 9 stay
  // and become 0 to 5; a position that was packed moves to the next kept.
  const std::vector<std::uint32_t> renumbered = {0, 1, 1, 1, 2, 3, 3, 3, 4, 5, 6};
  for (const Case& c : cases) {
    std::vector<std::uint32_t> room;
    fast::FailedBranches failed(4, c.top, 10, room);
    failed.add(7, 2, 40);
    failed.add(5, 3, 60);
    failed.add(9, 4, 80);
    failed.renumber(renumbered);
    EXPECT_EQ(failed.first_failing(2, 40), 3U) << c.catches;
    EXPECT_EQ(failed.first_failing(3, 60), 3U) << c.catches;
    EXPECT_EQ(failed.first_failing(4, 80), 5U) << c.catches;
    EXPECT_EQ(failed.first_failing(2, 41), SIZE_MAX) << c.catches;
  }
}

// The branches the tests of many failed branches add: branch s, of size
// 2 + s % 5 and sum s, fails from first_from(s) on.
std::size_t first_from(Sum s) { return static_cast<std::size_t>(s % 997 + 3); }
void add_branches(fast::FailedBranches& failed, Sum count) {
  for (Sum s = 0; s < count; ++s) failed.add(first_from(s), 2 + s % 5, s);
}

// Seventy thousand failed branches: the table grows past its near copy
// of the branches asked about last, which must answer as the table does,
// keep the least position of a branch failed twice, and move with the
// items when packed ones are dropped.
TEST(FastSearch, ManyFailedBranchesAnswerAsFew) {
  std::vector<std::uint32_t> room;
  fast::FailedBranches failed(8, std::nullopt, 1000, room);
  constexpr Sum kBranches = 70000;
  add_branches(failed, kBranches);
  for (Sum s = 0; s < kBranches; s += 3) {
    ASSERT_EQ(failed.first_failing(2 + s % 5, s), first_from(s)) << s;  // brought near
    failed.add(1, 2 + s % 5, s);  // failed from an earlier position too
  }
  // Every position moves down by one: what failed from p fails from p - 1.
  std::vector<std::uint32_t> renumbered(1002);
  for (std::size_t p = 1; p < renumbered.size(); ++p)
    renumbered[p] = static_cast<std::uint32_t>(p - 1);
  failed.renumber(renumbered);
  for (Sum s = 0; s < kBranches; ++s) {
    const std::size_t expected = s % 3 == 0 ? 0 : first_from(s) - 1;
    ASSERT_EQ(failed.first_failing(2 + s % 5, s), expected) << s;
    ASSERT_EQ(failed.first_failing(2 + (s + 1) % 5, s), SIZE_MAX) << s;  // another size
  }
}

// Far more failed branches than the table holds: it lets the oldest go,
// never answers with a position a branch was not known to fail from, and
// still knows nearly all of the latest.
TEST(FastSearch, FailedBranchesBeyondTheTableKeepTheLatest) {
  std::vector<std::uint32_t> room;
  fast::FailedBranches failed(8, std::nullopt, 1000, room);
  constexpr Sum kBranches = 1000000;
  constexpr Sum kLatest = 10000;
  add_branches(failed, kBranches);
  Sum latest_known = 0;
  for (Sum s = 0; s < kBranches; ++s) {
    const std::size_t from = failed.first_failing(2 + s % 5, s);
    ASSERT_TRUE(from == first_from(s) || from == SIZE_MAX) << s;
    if (s >= kBranches - kLatest && from != SIZE_MAX) ++latest_known;
  }
  EXPECT_GE(latest_known, kLatest * 9 / 10);
}

// The test's second reference must itself agree with the exhaustive engine
// before it can stand in for it where that one is too slow.
TEST(FastSearch, ReferenceWithJumpsAgreesWithTheExhaustiveEngine) {
  std::mt19937 rng(7);
  for (const StoreKind& kind : store_kinds()) {
    for (int round = 0; round < 100; ++round) {
      std::vector<Weight> w = random_store(rng, kind);
      if (w.size() > 10) w.resize(10);
      const Sum q = random_q(rng, w);
      SCOPED_TRACE(describe(w, q));
      ASSERT_EQ(reference_with_jumps(w, q), collect_rucksacks(search_exhaustive, w, q));
    }
  }
}

TEST(FastSearch, WeightsNearTheIntegerLimitMatchTheReference) {
  std::mt19937 rng(99);
  const std::vector<WeightSpread> kinds = {
      // one pass per reachable sum: the jumps, not a walk from q down
      {"weights up to 10^9", 1, 1000000000},
      // sums of several such weights pass 32 bits
      {"weights near 2^31", 2000000000, 2147483647},
      // negative giants: clamps far below reachable sums
      {"large weights of both signs", -1000000000, 1000000000},
  };
  for (const WeightSpread& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 60; ++round) {
      std::vector<Weight> w = random_weights(
          rng, std::uniform_int_distribution<std::size_t>(1, 10)(rng), kind.low, kind.high);
      const Sum q = std::uniform_int_distribution<Sum>(1, Sum{3} * 1000000000)(rng);
      SCOPED_TRACE(describe(w, q));
      const std::vector<Rucksack> expected = reference_with_jumps(w, q);
      EXPECT_EQ(collect_rucksacks(search_fast, w, q), expected);
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::meet_in_the_middle>, w, q), expected);
      // The table cannot index such sums and hands the passes on.
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::table>, w, q), expected);
    }
  }
}

// A forced path that cannot handle a pass hands it to the automatic choice,
// so the rucksacks stay those of the reference whatever is forced.
TEST(FastSearch, ForcedPathThatCannotApplyGivesWayToTheAutomaticChoice) {
  struct Forced {
    const char* what;  // the fault the row catches
    SearchFunction search;
    std::vector<Weight> weights;
    Sum q;
  };
  const std::vector<Weight> many_ones(45, 1);
  std::vector<Weight> ones_then_two = many_ones;
  ones_then_two.push_back(2);
  const std::vector<Forced> rows = {
      // a table over sums of 2^31 would need gigabytes; it must not be built
      {"table with weights near 2^31",
       search_forced<FastPath::table>,
       {2147483647, 5, 2147483642, 7},
       2147483647},
      // negatives: the tables take them where the sums they keep are few
      {"table with negative weights", search_forced<FastPath::table>, {4, -3, 9, 2, -1}, 9},
      // and step aside where those sums would take gigabytes
      {"table with negative weights far apart",
       search_forced<FastPath::table>,
       {-7, 1000000000, 999999993, 5, 2},
       1000000000},
      // 45 items are too many for the halves of meet in the middle
      {"meet in the middle with 45 items", search_forced<FastPath::meet_in_the_middle>, many_ones,
       1},
      // and with 46, a pass that also finds a pair at the end
      {"meet in the middle with 46 items", search_forced<FastPath::meet_in_the_middle>,
       ones_then_two, 2},
  };
  for (const Forced& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<Rucksack> automatic = collect_rucksacks(search_fast, row.weights, row.q);
    EXPECT_EQ(collect_rucksacks(row.search, row.weights, row.q), automatic);
    if (row.weights.size() <= 10) {
      EXPECT_EQ(automatic, reference_with_jumps(row.weights, row.q));
    }
  }
  // The 45 ones at q = 1: one rucksack per item, in order, and nothing else.
  const std::vector<Rucksack> singles =
      collect_rucksacks(search_forced<FastPath::meet_in_the_middle>, many_ones, 1);
  ASSERT_EQ(singles.size(), 45U);
  for (std::size_t i = 0; i < singles.size(); ++i)
    EXPECT_EQ(singles[i], (Rucksack{i + 1, {i + 1}, 1}));
  // The 46 items at q = 2: the 2 alone first, then the ones in pairs.
  const std::vector<Rucksack> pairs =
      collect_rucksacks(search_forced<FastPath::meet_in_the_middle>, ones_then_two, 2);
  ASSERT_EQ(pairs.size(), 1U + 22U + 1U);
  EXPECT_EQ(pairs[0], (Rucksack{1, {46}, 2}));
  for (std::size_t i = 1; i <= 22; ++i)
    EXPECT_EQ(pairs[i], (Rucksack{i + 1, {2 * i - 1, 2 * i}, 2}));
  EXPECT_EQ(pairs.back(), (Rucksack{24, {45}, 1}));
}

// The reference by suffix tables against the exhaustive engine, so that it
// may stand in for it at sizes the exhaustive engine cannot reach.
TEST(FastSearch, ReferenceBySuffixTablesAgreesWithTheExhaustiveEngine) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::vector<Weight> w = random_store(rng, {"positive or zero", 12, 0, 15});
    const Sum q = std::uniform_int_distribution<Sum>(1, 120)(rng);
    SCOPED_TRACE(describe(w, q));
    ASSERT_EQ(reference_by_suffix_tables(w, q), collect_rucksacks(search_exhaustive, w, q));
  }
}

TEST(FastSearch, ManyItemsOfSmallWeightMatchTheReference) {
  struct ManyKind {
    const char* what;  // the fault the kind catches
    std::size_t items;
    Weight low;
    Weight high;
    Sum q;
    bool search_too;  // the item-by-item search alone finishes in time
  };
  const std::vector<ManyKind> kinds = {
      // pairs plentiful, then scarce: the search for a pair by weight
      {"80 items up to 60", 80, 1, 60, 60, true},
      // long scans past packed items and a table chosen automatically
      {"150 items up to 100", 150, 1, 100, 100, true},
      // large groups of few weights: the search alone would backtrack
      // without end, so the tables must take over from three items up
      {"120 items up to 4", 120, 1, 4, 200, false},
      // zeros between them and q beyond the heaviest
      {"100 items 0 to 30", 100, 0, 30, 250, false},
      // halves of 15 items for meet in the middle, against the tables
      {"30 items up to 40", 30, 1, 40, 120, true},
      // groups of 8 and more from many copies of 20 weights: the counts
      // decide automatically, with rows of fewest items built once
      {"150 items up to 20", 150, 1, 20, 160, false},
      // copies of a weight run out while its rows still count them: the
      // rows must be searched past, or rebuilt, not trusted
      {"120 items up to 12", 120, 1, 12, 100, false},
      // heavy weights used up by the first groups, so the fewest items of
      // a sum grow group by group
      {"140 items 10 to 30", 140, 10, 30, 240, false},
  };
  std::mt19937 rng(5);
  for (const ManyKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 8; ++round) {
      std::vector<Weight> w = random_weights(rng, kind.items, kind.low, kind.high);
      SCOPED_TRACE(describe(w, kind.q));
      const std::vector<Rucksack> expected = reference_by_suffix_tables(w, kind.q);
      EXPECT_EQ(collect_rucksacks(search_fast, w, kind.q), expected);
      EXPECT_EQ(collect_rucksacks(search_table_mode<fast::TableMode::suffix_tables>, w, kind.q),
                expected);
      EXPECT_EQ(collect_rucksacks(search_table_mode<fast::TableMode::counts>, w, kind.q), expected);
      EXPECT_EQ(
          collect_rucksacks(search_table_mode<fast::TableMode::counts_short_search>, w, kind.q),
          expected);
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::meet_in_the_middle>, w, kind.q),
                expected);
      EXPECT_EQ(
          collect_rucksacks(search_table_mode<fast::TableMode::search_then_tables>, w, kind.q),
          expected);
      if (kind.search_too) {
        EXPECT_EQ(collect_rucksacks(search_table_mode<fast::TableMode::search>, w, kind.q),
                  expected);
      }
      // Long stretches of the store for the fallback's tree of weights to
      // skip, and failures remembered over many positions.
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, w, kind.q), expected);
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_guessing>, w, kind.q), expected);
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_near_top>, w, kind.q), expected);
      // Passes begun by the fallback and taken over by the table path.
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_then_tables>, w, kind.q),
                expected);
    }
  }
}

// Large groups near the top of their reach: once the first items of a group
// are chosen, the rest must come from the heaviest items left, and tables
// built for one such group settle the groups next to it as well, until the
// next rucksack is packed. Small stores of this kind find their groups in a
// few steps; in this one hundreds of groups are settled by
// tables built for another, at the edges of what those hold: the items no
// lighter than a floor, from a position on, measured sums up to a reach.
// The tables over sums, checked against the references on smaller stores,
// stand in for them here.
TEST(FastSearch, LargeGroupsNearTheTopMatchTheTablesOverSums) {
  std::mt19937 rng(43);
  const std::vector<Weight> w = random_weights(rng, 10000, 1, 1000);
  const Sum q = 10000;
  const std::vector<Rucksack> expected = collect_rucksacks(search_forced<FastPath::table>, w, q);
  EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, w, q), expected);
  EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_near_top>, w, q), expected);
}

// Random stores of one kind: `items` weights from low to high, capacity q.
struct UniformKind {
  const char* what;  // the fault the kind catches
  std::size_t items;
  Weight low;
  Weight high;
  Sum q;
};

// Three stores of each kind, drawn from the seed, packed by the forced path
// as by the reference over sums up to Sums.
template <FastPath Path, std::size_t Sums = 256>
void expect_forced_path_matches_reference(const std::vector<UniformKind>& kinds,
                                          std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (const UniformKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 3; ++round) {
      const std::vector<Weight> w = random_weights(rng, kind.items, kind.low, kind.high);
      SCOPED_TRACE(describe(w, kind.q));
      EXPECT_EQ(collect_rucksacks(search_forced<Path>, w, kind.q),
                reference_by_suffix_tables<Sums>(w, kind.q));
    }
  }
}

// Groups near the top in small stores against the reference, with the
// tables tried from a size's first step.
TEST(FastSearch, LargeGroupsNearTheTopMatchTheReference) {
  expect_forced_path_matches_reference<FastPath::fallback_near_top, 4096>(
      {
          // groups of ten and more, their last items among the heaviest
          {"200 items up to 300, q = 3000", 200, 1, 300, 3000},
          // weights close together, as far apart as the tables' room
          {"200 items from 200 to 260, q = 4000", 200, 200, 260, 4000},
          // builds that do not fit among builds that do
          {"150 items from 150 to 250, q = 4000", 150, 150, 250, 4000},
      },
      47);
}

// So many copies per weight that the counts decide from groups of three on,
// where suffix tables would be rebuilt for every group.
TEST(FastSearch, CountsFromGroupsOfThreeMatchTheReference) {
  // Nine weights: more than the counts take on their own account.
  std::mt19937 rng(41);
  std::vector<Weight> w = random_weights(rng, 600, 1, 9);
  const Sum q = std::uniform_int_distribution<Sum>(9, 45)(rng);
  SCOPED_TRACE(describe(w, q));
  const std::vector<Rucksack> expected = reference_by_suffix_tables(w, q);
  EXPECT_EQ(collect_rucksacks(search_fast, w, q), expected);
  EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, w, q), expected);
}

// Weights and q multiplied by a factor F pack exactly as the original store,
// every sum times F: the rucksacks of stores far beyond the reach of any
// reference, from stores a reference settles.
std::vector<Rucksack> scaled(std::vector<Rucksack> rucksacks, Sum factor) {
  for (Rucksack& r : rucksacks) r.sum *= factor;
  return rucksacks;
}

TEST(FastSearch, ScaledStoresPackAsTheOriginal) {
  struct ScaledKind {
    const char* what;  // the fault the kind catches
    std::size_t items;
    Weight low;
    Weight high;
    Sum q;
    Weight factor;
  };
  const std::vector<ScaledKind> kinds = {
      // sums beyond the tables: the fallback's bounds and failures over
      // sums of 10^9 and more, past 32 bits
      {"60 items up to 40, times 50 million", 60, 1, 40, 120, 50000007},
      // weights just below 2^31: every total of two or more passes 32 bits
      {"45 items up to 9, near 2^31", 45, 1, 9, 27, 2147483647 / 9},
      // many items and long groups: the bounds per stretch of the store
      {"150 items up to 12, times 10^6", 150, 1, 12, 60, 1000003},
      // zeros scale to zeros and stay out of every rucksack
      {"100 items 0 to 20, times 10^7", 100, 0, 20, 80, 10000019},
  };
  std::mt19937 rng(31);
  for (const ScaledKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 6; ++round) {
      std::vector<Weight> w = random_weights(rng, kind.items, kind.low, kind.high);
      std::vector<Weight> big = w;
      for (Weight& x : big) x *= kind.factor;
      const Sum q = kind.q * kind.factor;
      SCOPED_TRACE(describe(w, kind.q));
      const std::vector<Rucksack> expected =
          scaled(reference_by_suffix_tables(w, kind.q), kind.factor);
      EXPECT_EQ(collect_rucksacks(search_fast, big, q), expected);
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, big, q), expected);
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_eager>, big, q), expected);
      // the searches among candidates and over what a group leaves out
      // wherever they apply, over sums past 32 bits
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_near_top>, big, q), expected);
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::bounded_meet_in_the_middle>, big, q),
                expected);
    }
  }
}

// Weights this far apart leave few pairs to any sum, so the last two items
// of a group come from the scan for an item whose partner lies after it
// (hundreds of items: fewer are left to the walk at once). The first item
// weighs half the target: it pairs with a later item of its weight, never
// with itself. Against the tables over sums on the original store.
TEST(FastSearch, AScannedItemOfHalfTheSumPairsWithALaterOne) {
  constexpr Weight kFactor = 2000003;  // 1000 times it stays below 2^31
  constexpr Sum kQ = 1000;
  std::mt19937 rng(67);
  for (int round = 0; round < 3; ++round) {
    std::vector<Weight> w = random_weights(rng, 400, 1, 1000);
    w.front() = kQ / 2;
    w[200] = kQ / 2;
    std::vector<Weight> big = w;
    for (Weight& x : big) x *= kFactor;
    SCOPED_TRACE(describe(w, kQ));
    const std::vector<Rucksack> expected =
        scaled(collect_rucksacks(search_forced<FastPath::table>, w, kQ), kFactor);
    EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, big, kQ * kFactor), expected);
  }
}

// Meet in the middle over only the groups up to the target, for 25 to 64
// items of positive weights, forced from a pass's first step, against the
// reference; where the halves hold too many groups the pruned search takes
// the pass over.
TEST(FastSearch, BoundedMeetInTheMiddleMatchesTheReference) {
  expect_forced_path_matches_reference<FastPath::bounded_meet_in_the_middle>(
      {
          // just past the items every group of whose halves is built
          {"25 items up to 60, q = 150", 25, 1, 60, 150},
          // halves of 32 items: the top bit of a group's mask
          {"64 items up to 200, q = 240", 64, 1, 200, 240},
          // groups of many light items under a small target
          {"48 items 1 to 9, q = 40", 48, 1, 9, 40},
          // halves of millions of groups, which do not fit: the pruned search
          {"64 items 1 to 3, q = 60", 64, 1, 3, 60},
      },
      59);
}

// Groups of at most three, from weights between a quarter and half of q,
// spread so widely that sums hardly repeat: the first item of most groups
// comes after many that fail, and the filter of pair sums rules most of
// them out in batches, where an item at a batch's edge must be neither
// skipped nor tried twice. Against the tables over sums, and the fallback
// with its tables of pairs, which the references check on their own.
TEST(FastSearch, SparseGroupsOfAtMostThreeMatchTheTables) {
  std::mt19937 rng(43);
  const Sum q = 1000000;
  for (int round = 0; round < 2; ++round) {
    const std::vector<Weight> w = random_weights(rng, 200, 250001, 499999);
    SCOPED_TRACE(describe(w, q));
    const std::vector<Rucksack> expected = collect_rucksacks(search_forced<FastPath::table>, w, q);
    EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, w, q), expected);
    EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_without_group_tables>, w, q),
              expected);
    EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_eager>, w, q), expected);
  }
}

// `rounds` stores of each kind, weights and q multiplied by `factor`,
// packed by the fallback whose filters take only 1024 groups as the tables
// over sums pack the original.
void expect_small_filters_match_tables(const std::vector<UniformKind>& kinds, std::uint32_t seed,
                                       int rounds, Weight factor) {
  std::mt19937 rng(seed);
  for (const UniformKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < rounds; ++round) {
      const std::vector<Weight> w = random_weights(rng, kind.items, kind.low, kind.high);
      std::vector<Weight> big = w;
      for (Weight& x : big) x *= factor;
      SCOPED_TRACE(describe(w, kind.q));
      EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_without_group_tables>, big,
                                  kind.q * factor),
                scaled(collect_rucksacks(search_forced<FastPath::table>, w, kind.q), factor));
    }
  }
}

// Filters of pair sums too small for every pair up to the target hold the
// lightest pairs, or, where even those up to the target less the heaviest
// item are too many, the heaviest ones, down to the lightest sum they have
// room for: sums outside what a filter holds must be left to the search,
// never ruled out. A hundred items and more outgrow the filters of this
// path; weights spread this widely leave most sums unreached, so that the
// filters are built. Against the tables over sums, which the references
// check on smaller stores.
TEST(FastSearch, FiltersOfTheLightestOrHeaviestPairsMatchTheTables) {
  expect_small_filters_match_tables(
      {
          // a target near twice the heaviest item: the heaviest pairs, and
          // groups of three whose last two weigh less than those
          {"200 items up to 10^5, q = 190000", 200, 1, 100000, 190000},
          // a target near the heaviest item: the lightest pairs, and groups
          // of three whose last two weigh more
          {"200 items up to 10^5, q = 100000", 200, 1, 100000, 100000},
      },
      61, 3, 1);
}

// Groups of three are sparse among their sums once weights lie this far
// apart, and where the target is several times the heaviest item the
// filter of their sums holds only the heaviest ones (on this path, 1024):
// sums below its floor must be left to the search, and every group from
// the floor up must be in it, however light its first item. Scaled, against
// the tables over sums on the original store.
TEST(FastSearch, FiltersOfTheHeaviestGroupsOfThreeMatchTheTables) {
  constexpr Weight kFactor = 500003;  // 4000 times it stays below 2^31
  expect_small_filters_match_tables(
      {
          // groups of three near the top, then of four whose last three are
          // among the heaviest
          {"200 items up to 1000, q = 2900", 200, 1, 1000, 2900},
          // groups of four and five, whose last three reach the filter's
          // floor or stay below it
          {"200 items up to 1000, q = 3800", 200, 1, 1000, 3800},
      },
      71, 2, kFactor);
}

// Stores of both signs, scaled, against the exhaustive engine on the
// original: the fallback's failures kept in a hash, not a plain table, and
// the next target found from the magnitudes.
TEST(FastSearch, ScaledStoresOfBothSignsPackAsTheOriginal) {
  std::mt19937 rng(17);
  const Sum factor = 40000003;
  for (int round = 0; round < 300; ++round) {
    std::vector<Weight> w =
        random_weights(rng, std::uniform_int_distribution<std::size_t>(1, 12)(rng), -8, 16);
    const Sum q = random_q(rng, w);
    std::vector<Weight> big = w;
    for (Weight& x : big) x = static_cast<Weight>(x * factor);
    SCOPED_TRACE(describe(w, q));
    const std::vector<Rucksack> expected =
        scaled(collect_rucksacks(search_exhaustive, w, q), factor);
    EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, big, q * factor), expected);
    EXPECT_EQ(collect_rucksacks(search_fast, big, q * factor), expected);
  }
}

// Stores whose weights all share a factor, packed by the automatic choice
// as the store divided by it, at capacities it need not divide: against
// the exhaustive engine on small stores, and against the fallback, which
// takes the weights as they are, on larger ones with a large factor.
TEST(FastSearch, StoresSharingAFactorPackAsTheReference) {
  const std::vector<StoreCase> cases = {
      // q undivided, the remaining weight below its multiple: the first
      // pass that packs runs at the remaining weight, 3, where 6 would fit
      {"clamped below the multiple", {6, 3, -6}, 7},
      // q undivided above the remaining weight's multiple
      {"q between multiples", {4, 6, 10, 2}, 9},
      // zeros share every factor and stay out
      {"zeros", {0, 9, 3, 0, 6}, 12},
      // a negative factor's worth: -15 is a multiple of 5
      {"negative multiple", {-15, 5, 10, 20, 25}, 31},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + describe(c.weights, c.q));
    EXPECT_EQ(collect_rucksacks(search_fast, c.weights, c.q),
              collect_rucksacks(search_exhaustive, c.weights, c.q));
  }
  std::mt19937 rng(37);
  for (int round = 0; round < 60; ++round) {
    const Weight factor = std::array<Weight, 3>{2, 3, 7}[static_cast<std::size_t>(round % 3)];
    std::vector<Weight> w =
        random_weights(rng, std::uniform_int_distribution<std::size_t>(1, 10)(rng), -8, 16);
    for (Weight& x : w) x *= factor;
    const Sum q = random_q(rng, w);
    SCOPED_TRACE(describe(w, q));
    EXPECT_EQ(collect_rucksacks(search_fast, w, q), collect_rucksacks(search_exhaustive, w, q));
  }
  constexpr Weight kFactor = 1000003;
  for (int round = 0; round < 6; ++round) {
    std::vector<Weight> w = random_weights(rng, 40, round % 2 == 0 ? 1 : -10, 39);
    for (Weight& x : w) x *= kFactor;
    const Sum q = std::uniform_int_distribution<Sum>(20, 80)(rng) * kFactor +
                  std::uniform_int_distribution<Sum>(0, kFactor - 1)(rng);
    SCOPED_TRACE(describe(w, q));
    EXPECT_EQ(collect_rucksacks(search_fast, w, q),
              collect_rucksacks(search_forced<FastPath::fallback>, w, q));
  }
}

// The rucksacks of the automatic choice, of the tables from a pass's
// start, and of the tables from a few steps into it, against the fallback,
// which packs by its search.
void expect_tables_pack_as_the_fallback(const std::vector<Weight>& w, Sum q) {
  const std::vector<Rucksack> expected = collect_rucksacks(search_forced<FastPath::fallback>, w, q);
  EXPECT_EQ(collect_rucksacks(search_fast, w, q), expected);
  EXPECT_EQ(collect_rucksacks(search_forced<FastPath::table>, w, q), expected);
  EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback_then_tables>, w, q), expected);
}

// Stores of both signs whose sums are few go to the suffix tables, their
// sums kept from the negative weights' total up: against the fallback,
// which packs them by its search.
TEST(FastSearch, StoresOfBothSignsWithFewSumsPackAsTheFallback) {
  const std::vector<WeightSpread> kinds = {
      // negatives of one unit: sums move down by one bit, across words
      {"one unit below zero", -1, 6},
      // negatives as heavy as the positives: sums far past the target kept
      {"even both ways", -40, 40},
      // mostly negative: the positives' total bounds the targets
      {"mostly negative", -30, 5},
  };
  std::mt19937 rng(29);
  for (const WeightSpread& kind : kinds) {
    for (int round = 0; round < 30; ++round) {
      const std::size_t count = std::uniform_int_distribution<std::size_t>(25, 80)(rng);
      const std::vector<Weight> w = random_weights(rng, count, kind.low, kind.high);
      const Sum q = std::max<Sum>(1, random_q(rng, w));
      SCOPED_TRACE(std::string(kind.what) + " " + describe(w, q));
      const RucksackSink ignore = [](const Rucksack&) {};
      const fast::Pool pool(w, ignore);
      ASSERT_TRUE(!pool.has_negative() || fast::small_tables_apply(pool, q));
      expect_tables_pack_as_the_fallback(w, q);
    }
  }
}

// Stores of both signs whose tables of every count and sum take more words
// than those of positive weights may, but no more than the larger room
// stores of both signs get: the same rucksacks by the tables from the
// first pass (forced) and from a few steps into each.
TEST(FastSearch, LargerTablesOfBothSignsPackAsTheFallback) {
  std::mt19937 rng(31);
  for (int round = 0; round < 3; ++round) {
    const std::vector<Weight> w = random_weights(rng, 300, -10, 39);
    const Sum q = std::uniform_int_distribution<Sum>(3000, 4000)(rng);
    SCOPED_TRACE(describe(w, q));
    const RucksackSink ignore = [](const Rucksack&) {};
    const fast::Pool pool(w, ignore);
    const std::size_t words = fast::small_table_words(pool, q);
    ASSERT_GT(words, fast::kSmallTableWords);
    ASSERT_LE(words, fast::kSmallSignedTableWords);
    expect_tables_pack_as_the_fallback(w, q);
  }
}

// The next target's search alone, against trying every group of the
// unpacked items: with effort to spare it names the largest sum one reaches
// at or below the bound; with little it may name the bound itself, but
// never a sum below the answer, which would skip a pass that packs. Sums
// near the answer, items packed before the search, weights of both signs,
// near the 32-bit limits, or repeated many times.
TEST(FastSearch, TheNextTargetIsTheLargestSumSomeGroupReaches) {
  const std::vector<WeightSpread> kinds = {
      // sums spread widely: every bound on a branch must hold exactly
      {"wide", 1, 1000000000},
      // copies of a few weights: only the first copy of each is tried
      {"repeated", 3, 6},
      // negative items left out raise the sum
      {"both signs", -500, 1000},
      // totals of many weights near the limit overflow 32 bits
      {"near the limit", INT32_MAX - 40, INT32_MAX},
  };
  std::mt19937 rng(23);
  for (const WeightSpread& kind : kinds) {
    for (int round = 0; round < 150; ++round) {
      const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 13)(rng);
      const std::vector<Weight> w = random_weights(rng, count, kind.low, kind.high);
      const RucksackSink ignore = [](const Rucksack&) {};  // the pool keeps a reference
      fast::Pool pool(w, ignore);
      // A packed item must not count: pack the first one now and then.
      std::vector<Weight> left = w;
      if (round % 3 == 0 && w[0] != 0) {
        pool.pack({0}, w[0]);
        left[0] = 0;
      }
      std::vector<Sum> sums = sums_of_every_group(left);
      std::sort(sums.begin(), sums.end());
      // The passes ask only for bounds of 1 or more.
      const Sum near =
          sums.empty() ? 1
                       : sums[std::uniform_int_distribution<std::size_t>(0, sums.size() - 1)(rng)];
      const Sum bound = std::max<Sum>(1, near + std::uniform_int_distribution<Sum>(-1, 1)(rng));
      const auto reached = std::upper_bound(sums.begin(), sums.end(), bound);
      const std::optional<Sum> expected = reached == sums.begin() || *std::prev(reached) <= 0
                                              ? std::nullopt
                                              : std::optional(*std::prev(reached));
      SCOPED_TRACE(std::string(kind.what) + " bound=" + std::to_string(bound) + " " +
                   describe(left, bound));
      EXPECT_EQ(fast::fallback_next_target(pool, bound, std::size_t{1} << 40), expected);
      if (fast::table_applies(pool, bound)) {
        EXPECT_EQ(fast::table_largest_reachable(pool, bound), expected);
      }
      const std::optional<Sum> hurried = fast::fallback_next_target(pool, bound, 1);
      EXPECT_TRUE(hurried == expected || hurried == std::optional(bound)) << hurried.value_or(0);
    }
  }
}

// A group of tens of thousands of items: the search goes a call deeper for
// each of them, more than a main thread's stack holds (20,000 items
// overflowed Linux's 8 MB; Windows gives 1 MB). One item of -1 before ones:
// no shortcut applies, and the only rucksack is the first n - 2 ones, at
// the total less one; a small store of the kind shows that this is what the
// exhaustive engine packs. A sink that throws is heard by the caller, not
// lost with the search's own thread.
TEST(FastSearch, GroupsOfTensOfThousandsOfItemsFitTheStack) {
  const auto store = [](std::size_t n) {
    std::vector<Weight> w(n, 1);
    w[0] = -1;
    return w;
  };
  const auto first_ones = [](std::size_t n) {
    Rucksack r{1, {}, static_cast<Sum>(n) - 2};
    for (std::size_t item = 2; item < n; ++item) r.items.push_back(item);
    return std::vector<Rucksack>{r};
  };
  const std::vector<Weight> small = store(12);
  EXPECT_EQ(collect_rucksacks(search_exhaustive, small, 20), first_ones(12));
  constexpr std::size_t kItems = 60000;
  EXPECT_EQ(collect_rucksacks(search_fast, store(kItems), INT32_MAX), first_ones(kItems));
  const RucksackSink refuse = [](const Rucksack&) { throw std::runtime_error("full disk"); };
  EXPECT_THROW(search_fast(store(kItems), INT32_MAX, refuse), std::runtime_error);
}

// The packing order where no four items fit into q: groups of one, two
// and three in sweep order, every one of them tried, and the next target
// the largest sum such a group still reaches, as no larger group reaches
// any target from q down.
std::vector<Rucksack> reference_of_groups_of_three(const std::vector<Weight>& weights, Sum q) {
  std::vector<Weight> w = weights;
  const std::size_t n = w.size();
  std::vector<Rucksack> found;
  // Calls visit(group, sum) for every group of up to three unpacked items
  // (its positions, then those past its size), by size and then in sweep
  // order; visit returns true to pack the group.
  using Group = std::array<std::size_t, 3>;
  constexpr std::size_t kNone = SIZE_MAX;
  const auto each_group = [&](const auto& visit) {
    for (std::size_t a = 0; a < n; ++a)
      if (w[a] != 0 && visit(Group{a, kNone, kNone}, Sum{w[a]})) w[a] = 0;
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a + 1; b < n && w[a] != 0; ++b)
        if (w[b] != 0 && visit(Group{a, b, kNone}, Sum{w[a]} + w[b])) w[a] = w[b] = 0;
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a + 1; b < n && w[a] != 0; ++b)
        for (std::size_t c = b + 1; c < n && w[a] != 0 && w[b] != 0; ++c)
          if (w[c] != 0 && visit(Group{a, b, c}, Sum{w[a]} + w[b] + w[c])) w[a] = w[b] = w[c] = 0;
  };
  for (Sum t = q; t > 0;) {
    each_group([&](const Group& group, Sum sum) {
      if (sum != t) return false;
      Rucksack r{found.size() + 1, {}, t};
      for (const std::size_t i : group)
        if (i != kNone) r.items.push_back(i + 1);
      found.push_back(r);
      return true;
    });
    const Sum bound = std::min(t - 1, std::accumulate(w.begin(), w.end(), Sum{0}));
    t = 0;
    each_group([&](const Group&, Sum sum) {
      if (sum <= bound) t = std::max(t, sum);
      return false;
    });
  }
  return found;
}

// Stores where no four items fit into q, with more than a hundred items
// light enough for a group of three: every later pass packs single items,
// pairs and groups of three without a search, its groups of three and the
// next target found by walks from both ends over those items.
TEST(FastSearch, StoresWhereNoFourItemsFitMatchTheGroupsOfThree) {
  const std::vector<UniformKind> kinds = {
      // sums hardly repeat: one group a pass, the next target a walk away
      {"weights spread wide", 140, 250000001, 499999999, 1000000000},
      // runs of equal weights: every pair of a run that adds up, halves of
      // the sum among them
      {"a few dozen weights", 120, 251, 299, 1000},
  };
  std::mt19937 rng(89);
  const auto expect_groups_of_three = [](const std::vector<Weight>& w, Sum q) {
    std::vector<Weight> lightest = w;
    std::sort(lightest.begin(), lightest.end());
    ASSERT_GT(std::accumulate(lightest.begin(), lightest.begin() + 4, Sum{0}), q);
    SCOPED_TRACE(describe(w, q));
    EXPECT_EQ(collect_rucksacks(search_fast, w, q), reference_of_groups_of_three(w, q));
  };
  for (const UniformKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 2; ++round)
      expect_groups_of_three(random_weights(rng, kind.items, kind.low, kind.high), kind.q);
  }
  // Hundreds of copies of one light weight, whose groups of three a pass
  // would list by the million: the search packs them.
  std::vector<Weight> copies = random_weights(rng, 30, 252, 499);
  copies.insert(copies.begin() + 10, 180, 251);
  expect_groups_of_three(copies, 1000);
}

// A store of one weight packs in runs of t / w items, in item order, with
// no search at all: the shortcut must agree with the search it replaces.
TEST(FastSearch, StoresOfOneWeightPackInRunsOfItems) {
  const std::vector<StoreCase> rows = {
      // runs of five, and the three left over pack together below q
      {"13 ones at q = 5", std::vector<Weight>(13, 1), 5},
      // q no multiple of the weight: the first pass finds nothing
      {"9 sevens at q = 20", std::vector<Weight>(9, 7), 20},
      // zeros between the items are skipped, not counted
      {"ones and zeros at q = 3", {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1}, 3},
      // q beyond the total: everything in one rucksack
      {"4 fives at q = 50", std::vector<Weight>(4, 5), 50},
      // negative items share no shortcut
      {"minus twos at q = 4", std::vector<Weight>(6, -2), 4},
  };
  for (const StoreCase& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(collect_rucksacks(search_fast, row.weights, row.q),
              collect_rucksacks(search_exhaustive, row.weights, row.q));
  }
}

// A store of one weight far above any table, at a capacity no group reaches:
// the next target is the largest multiple of the weight below it, found at
// once, where a search over sixty equal magnitudes gave up pass after pass.
TEST(FastSearch, StoresOfOneWeightJumpToTheNextMultiple) {
  constexpr Weight kWeight = 400000028;
  const std::vector<Weight> weights(60, kWeight);
  const auto run = [](std::size_t number, std::size_t first, std::size_t size, Sum sum) {
    Rucksack r{number, {}, sum};
    for (std::size_t i = first; i < first + size; ++i) r.items.push_back(i);
    return r;
  };
  const std::vector<Rucksack> expected = {
      run(1, 1, 19, 19 * Sum{kWeight}), run(2, 20, 19, 19 * Sum{kWeight}),
      run(3, 39, 19, 19 * Sum{kWeight}), run(4, 58, 3, 3 * Sum{kWeight})};
  const Sum q = 20 * Sum{kWeight} - 1;
  EXPECT_EQ(collect_rucksacks(search_fast, weights, q), expected);
  EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, weights, q), expected);
}

// Many equal magnitudes far above any table: the next target's search must
// not try the same totals once for every order of the copies (found by the
// engine fuzzer; it did not end in a minute). The small store packs by
// tables, its scaled copy by the fallback, each rucksack's sum times F.
TEST(FastSearch, ManyEqualWeightsScaledPackAsTheOriginal) {
  std::vector<Weight> weights(36, 4);
  weights[2] = 10;
  weights[3] = 2;
  constexpr Weight kFactor = 100000007;
  const std::vector<Rucksack> expected =
      scaled(collect_rucksacks(search_fast, weights, 69), kFactor);
  std::vector<Weight> big = weights;
  for (Weight& w : big) w *= kFactor;
  EXPECT_EQ(collect_rucksacks(search_forced<FastPath::fallback>, big, 69 * Sum{kFactor}), expected);
}

// The counts per weight rule out a weight by the heaviest items left and by
// rows of fewest items built from a larger pool. Stores where the smallest
// groups need every copy of their heavy weights, among many light items,
// put both at their edge: a bound one copy or one unit too tight turns a
// group that exists into a "no".
TEST(FastSearch, CountsPerWeightNeedingEveryCopyMatchTheReference) {
  struct Scarce {
    const char* what;           // the fault the kind catches
    std::size_t light;          // items of weight 1 or 2
    std::vector<Weight> heavy;  // weights with a few copies, in any order
    Sum q;
  };
  const std::vector<Scarce> kinds = {
      // two copies of 7, both needed by the smallest groups of 14 and 15
      {"two sevens", 30, {7, 7, 5}, 15},
      // three heavy weights of one and two copies, groups up to q 24
      {"few heavy copies", 40, {9, 9, 6, 4, 4}, 24},
      // many light items and heavy copies that run out mid-pass
      {"heavy copies run out", 60, {8, 8, 8, 5, 5, 3}, 30},
  };
  std::mt19937 rng(31);
  for (const Scarce& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 40; ++round) {
      std::vector<Weight> w = random_weights(rng, kind.light, 1, 2);
      for (const Weight h : kind.heavy) {
        const auto at = std::uniform_int_distribution<std::size_t>(0, w.size())(rng);
        w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), h);
      }
      const Sum q = std::uniform_int_distribution<Sum>(kind.q / 2, kind.q)(rng);
      SCOPED_TRACE(describe(w, q));
      const std::vector<Rucksack> expected = reference_by_suffix_tables(w, q);
      EXPECT_EQ(collect_rucksacks(search_table_mode<fast::TableMode::counts>, w, q), expected);
      EXPECT_EQ(collect_rucksacks(search_table_mode<fast::TableMode::counts_short_search>, w, q),
                expected);
      EXPECT_EQ(collect_rucksacks(search_fast, w, q), expected);
    }
  }
}

}  // namespace
}  // namespace packing
