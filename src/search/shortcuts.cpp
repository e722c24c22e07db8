// Passes settled without a search: when every item weighs the same, a pass
// packs the items in runs, in item order; and when no two (or no four) of
// the unpacked items fit into a target and no weight is negative, every
// pass from there on packs single items (and pairs and groups of three).
#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "search/parts.hpp"

namespace packing::fast {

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

namespace {

using Entry = std::pair<Weight, std::size_t>;  // an item's weight and number
using Pair = std::pair<std::size_t, std::size_t>;

// The entries, sorted by weight and then item, of weight w: a stretch.
std::span<const Entry> of_weight(std::span<const Entry> sorted, Sum w) {
  if (w < INT32_MIN || w > INT32_MAX) return {};
  const auto weight = static_cast<Weight>(w);
  const auto begin = std::lower_bound(sorted.begin(), sorted.end(), Entry{weight, 0});
  const auto end = std::upper_bound(begin, sorted.end(), Entry{weight, SIZE_MAX});
  return {begin, end};
}

// The pairs the sweep of two items packs among the items of weight w and
// those of weight t - w (w < t - w), which pair with no other item: every
// pair is one of each, and in sweep order the first item left of the two
// weights pairs with the first one left of the other weight.
void pair_off(std::span<const Entry> light, std::span<const Entry> heavy, std::vector<Pair>& out) {
  auto l = light.begin();
  auto h = heavy.begin();
  while (l != light.end() && h != heavy.end()) {
    out.emplace_back(std::min(l->second, h->second), std::max(l->second, h->second));
    ++l;
    ++h;
  }
}

// The same for the items of weight t / 2, which pair among themselves:
// the first two left, then the next two.
void pair_off(std::span<const Entry> halves, std::vector<Pair>& out) {
  for (std::size_t i = 0; i + 1 < halves.size(); i += 2)
    out.emplace_back(halves[i].second, halves[i + 1].second);
}

// Groups of three come only from the items no heavier than t less the two
// lightest: the pass walks over their pairs where they are this few, a
// few million steps at most, where the fallback's passes each search for
// their next target anew (10^5 items up to 10^9 at q = max, whose last
// thousand passes pack no group of four: 60.0 billion instructions
// against 74.2 with at most 128 such items, on one processor under
// cachegrind; 0.74 times as long side by side, medians of five; 10^5
// items up to 10^6 and 10^4 up to 10^9, both at q = max, 4% fewer
// instructions).
constexpr std::size_t kMostTripleItems = 2048;

// Up to this many items light enough for a group of three, the pass lists
// its groups of three whatever their weights.
constexpr std::size_t kMostTriplesAnyHow = 128;

// Whether the groups of three of these light weights are few for any one
// sum, so that a pass lists few of them: the weights all differ (a run of
// equal ones makes a group with every pair of the run), and their groups,
// C(n, 3), spread over three times the weights' spread make at most n a
// sum. (2048 items of weights from 2049 to 4096 at 8192 make hundreds of
// thousands a sum, where the tables over sums are quick.)
bool few_triples_a_sum(std::vector<Weight> light) {
  std::sort(light.begin(), light.end());
  if (std::adjacent_find(light.begin(), light.end()) != light.end()) return false;
  const auto n = static_cast<double>(light.size());
  const double spread = static_cast<double>(Sum{light.back()} - light.front()) + 1;
  return n * (n - 1) * (n - 2) / 6 <= n * 3 * spread;
}

// How many of the entries (sorted) may be in a group of three reaching t:
// a stretch from the lightest.
std::size_t triple_items(std::span<const Entry> sorted, Sum t) {
  if (sorted.size() < 3) return 0;
  const Sum most = t - sorted[0].first - sorted[1].first;
  return static_cast<std::size_t>(
      std::upper_bound(sorted.begin(), sorted.end(),
                       Entry{static_cast<Weight>(std::clamp<Sum>(most, 0, INT32_MAX)), SIZE_MAX}) -
      sorted.begin());
}

// Calls visit(i, j, k) for the positions i < j < k of the entries (sorted)
// of every group of three adding up to exactly t. For each lightest item
// i, a walk from both ends over the items after it meets every pair adding
// up to what i leaves, a run of equal weights at a time: a step an item,
// not a search by weight for each pair i, j.
template <typename Visit>
void visit_triples(std::span<const Entry> sorted, Sum t, const Visit& visit) {
  const std::size_t few = triple_items(sorted, t);
  for (std::size_t i = 0; i + 2 < few; ++i) {
    const Sum left = t - sorted[i].first;
    if (left < 2 * Sum{sorted[i + 1].first}) break;  // heavier i leave even less
    std::size_t lo = i + 1;
    std::size_t hi = few - 1;
    while (lo < hi) {
      const Weight light = sorted[lo].first;
      const Weight heavy = sorted[hi].first;
      const Sum pair = Sum{light} + heavy;
      if (pair != left) {
        lo += pair < left ? 1U : 0U;
        hi -= pair > left ? 1U : 0U;
        continue;
      }
      if (light == heavy) {  // every pair of the run from lo to hi
        for (std::size_t a = lo; a < hi; ++a)
          for (std::size_t b = a + 1; b <= hi; ++b) visit(i, a, b);
        break;
      }
      std::size_t light_end = lo;
      while (sorted[light_end].first == light) ++light_end;
      std::size_t heavy_begin = hi;
      while (sorted[heavy_begin - 1].first == heavy) --heavy_begin;
      for (std::size_t a = lo; a < light_end; ++a)
        for (std::size_t b = heavy_begin; b <= hi; ++b) visit(i, a, b);
      lo = light_end;
      hi = heavy_begin - 1;
    }
  }
}

// The heaviest sum at most t of a group of three of the entries (sorted),
// by the same walk for each lightest item, or nothing where none fits.
std::optional<Sum> heaviest_triple(std::span<const Entry> sorted, Sum t) {
  std::optional<Sum> best;
  const std::size_t few = triple_items(sorted, t);
  for (std::size_t i = 0; i + 2 < few && best != t; ++i) {
    const Sum left = t - sorted[i].first;
    if (left < 2 * Sum{sorted[i + 1].first}) break;
    std::size_t lo = i + 1;
    std::size_t hi = few - 1;
    while (lo < hi) {
      const Sum pair = Sum{sorted[lo].first} + sorted[hi].first;
      if (pair > left) {
        --hi;
        continue;
      }
      best = std::max(best.value_or(0), sorted[i].first + pair);
      if (pair == left) break;
      ++lo;
    }
  }
  return best;
}

// The pass at t: the sweeps of single items, of pairs and of groups of
// three, each in sweep order. The items of a pair weigh t / 2 or less and
// t - w: the pairs are found from the lighter ones, their partners by a
// walk down from the heaviest, as the partners' weight only falls while
// the light weight grows (a search by weight for each light weight took a
// fifth of 10^5 items up to 10^9 at q = max).
void pass_of_small_groups(Pool& pool, std::span<const Entry> sorted, Sum t) {
  for (const Entry& e : of_weight(sorted, t)) pool.pack({e.second}, t);
  std::vector<Pair> pairs;
  auto heavy_end = sorted.end();  // past the partners of the light weight at hand
  for (auto it = sorted.begin(); it != sorted.end() && 2 * Sum{it->first} <= t;) {
    const Weight w = it->first;
    const auto light_end =
        std::find_if(it, sorted.end(), [w](const Entry& e) { return e.first != w; });
    const std::span<const Entry> light(it, light_end);
    it = light_end;
    if (2 * Sum{w} == t) {
      pair_off(light, pairs);
      continue;
    }
    const Sum partner = t - w;
    while (heavy_end > light_end && std::prev(heavy_end)->first > partner) --heavy_end;
    auto heavy_begin = heavy_end;
    while (heavy_begin > light_end && std::prev(heavy_begin)->first == partner) --heavy_begin;
    pair_off(light, {heavy_begin, heavy_end}, pairs);
  }
  std::sort(pairs.begin(), pairs.end());
  for (const auto& [a, b] : pairs) pool.pack({a, b}, t);
  // Every group of three in sweep order, each packed where its items are
  // all left when its turn comes.
  std::vector<std::array<std::size_t, 3>> triples;
  visit_triples(sorted, t, [&](std::size_t i, std::size_t j, std::size_t k) {
    std::array<std::size_t, 3> group{sorted[i].second, sorted[j].second, sorted[k].second};
    std::sort(group.begin(), group.end());
    triples.push_back(group);
  });
  std::sort(triples.begin(), triples.end());
  const std::vector<Weight>& weights = pool.weights();
  for (const auto& group : triples)
    if (weights[group[0]] != 0 && weights[group[1]] != 0 && weights[group[2]] != 0)
      pool.pack({group.begin(), group.end()}, t);
}

// The largest sum of one, two or three items at most bound: the lighter
// item of such a pair weighs bound / 2 or less.
std::optional<Sum> largest_small_group(std::span<const Entry> sorted, Sum bound) {
  std::optional<Sum> best;
  const auto offer = [&best](Sum s) { best = std::max(best.value_or(s), s); };
  const auto at_most = [&sorted](Sum w) {
    return std::upper_bound(sorted.begin(), sorted.end(),
                            Entry{static_cast<Weight>(std::min<Sum>(w, INT32_MAX)), SIZE_MAX});
  };
  if (const auto single = at_most(bound); single != sorted.begin()) offer(std::prev(single)->first);
  // The heaviest other item that fits with each: after it in the order, so
  // that no item pairs with itself, and lighter the heavier the item, so
  // one walk down finds them all.
  auto partner = sorted.end();
  for (auto it = sorted.begin(); it != sorted.end() && 2 * Sum{it->first} <= bound && best != bound;
       ++it) {
    while (partner - it >= 2 && std::prev(partner)->first > bound - it->first) --partner;
    if (partner - it >= 2) offer(Sum{it->first} + std::prev(partner)->first);
  }
  if (best != bound)
    if (const std::optional<Sum> triple = heaviest_triple(sorted, bound)) offer(*triple);
  return best;
}

}  // namespace

bool only_small_groups(const Pool& pool, Sum t) {
  if (pool.has_negative()) return false;
  std::array<Weight, 4> lightest{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  for (const std::size_t i : pool.available()) {
    const Weight w = pool.weights()[i];
    if (w >= lightest[3]) continue;
    lightest[3] = w;
    std::sort(lightest.begin(), lightest.end());
  }
  if (std::accumulate(lightest.begin(), lightest.end(), Sum{0}) <= t) return false;
  // Few items light enough for a group of three: a count up to the most.
  const Sum most = Sum{lightest[0]} + lightest[1] >= t ? 0 : t - lightest[0] - lightest[1];
  std::vector<Weight> light;
  for (const std::size_t i : pool.available())
    if (const Weight w = pool.weights()[i]; w <= most) {
      if (light.size() == kMostTripleItems) return false;
      light.push_back(w);
    }
  return light.size() <= kMostTriplesAnyHow || few_triples_a_sum(std::move(light));
}

void pack_small_groups(Pool& pool, Sum t) {
  std::vector<Entry> sorted;
  for (const std::size_t i : pool.available()) sorted.emplace_back(pool.weights()[i], i);
  std::sort(sorted.begin(), sorted.end());
  for (;;) {
    note_target(t);
    pass_of_small_groups(pool, sorted, t);
    std::erase_if(sorted, [&pool](const Entry& e) { return pool.weights()[e.second] == 0; });
    const Sum bound = std::min(t - 1, pool.remaining());
    if (bound <= 0) return;
    const std::optional<Sum> next = largest_small_group(sorted, bound);
    if (!next) return;
    t = *next;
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

}  // namespace packing::fast
