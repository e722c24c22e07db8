// The pool of a search: the items still unpacked, kept in item order and,
// when asked for, by weight; the pairs and groups of three by sum once they
// pay; and the packing of a rucksack, which hands it to the sink.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "platform.hpp"
#include "search/parts.hpp"

namespace packing::fast {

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
}

std::size_t Pool::copies_per_weight() const {
  if (!copies_per_weight_) {
    std::vector<Weight> sorted;
    sorted.reserve(available().size());
    for (const std::size_t i : available()) sorted.push_back(weights_[i]);
    std::sort(sorted.begin(), sorted.end());
    const auto distinct =
        static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    copies_per_weight_ = distinct == 0 ? 0 : sorted.size() / distinct;
  }
  return *copies_per_weight_;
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

template <std::size_t Size>
void Pool::count_scans(GroupTable<Size>& groups, SumFilter& sums, std::size_t steps,
                       std::size_t cost_share) {
  groups.scans += steps;
  const std::size_t items = available_count_;
  if (!group_tables_ || items < Size || !GroupSums<Size>::fits(items)) return;
  if (groups.table && 2 * items > groups.table->items()) return;
  if (groups.scans < cost_share * Size * GroupSums<Size>::groups_of(items)) return;
  sums = {};
  groups.table.emplace(weights_, available());
  groups.scans = 0;
}

template void Pool::count_scans(GroupTable<2>&, SumFilter&, std::size_t, std::size_t);
template void Pool::count_scans(GroupTable<3>&, SumFilter&, std::size_t, std::size_t);

template <std::size_t Size>
void Pool::count_filter_scans(const GroupTable<Size>& groups, SumFilter& sums, std::size_t steps,
                              Sum t) {
  if (groups.table) {
    sums = {};
    return;
  }
  sums.scans += steps;
  if (sums.pending) return;
  const std::size_t items = available_count_;
  const std::size_t all = GroupSums<Size>::groups_of(items);
  if (all == 0) return;
  // Rucksacks take the lightest items first, and with them most of the
  // groups under the target: a filter built anew once some of its items
  // are packed holds far fewer groups, rules out more sums and more often
  // stays in the caches. Built anew only once half were packed, the filter
  // of 10^4 items up to 10^9 at q = max held the 26 million pairs of 9739
  // items (64 MB) through the sweeps of four and five items, where once a
  // quarter were packed it held 2.8 million of 5475 items (8 MB) before the
  // sweep of five: those sweeps took 36.7 and 25.4 million steps, then 19.8
  // and 15.0. A filter of the heaviest groups loses them faster still, as
  // rucksacks at high targets take the heaviest items: built anew once an
  // eighth of the items are packed, 10^5 items up to 10^9 at 2 * max took
  // 28.4 s against 42.6 s, and 10^5 items up to 10^6 at 10 * max 0.89 times
  // as long (a sixteenth or a 32nd: 0.98 and 1.04 times an eighth). And
  // the heaviest items hold most of the heaviest pairs: a filter of pairs
  // is built anew too once about a quarter of its pairs are gone with the
  // items packed. (10^5 items up to 10^9 at 2 * max packs nearly all of
  // its items at 2 * 10^9, in groups of the heaviest items left: in its
  // sweeps of five and six items, 99.8% of the pairs the filter let
  // through belonged to no two unpacked items; rebuilt so, the run took
  // 0.83 times as long, with a half, an eighth or a 16th about the same.)
  constexpr std::size_t kLostPairsShare = 4;
  const bool pairs_left = sums.groups == 0 || sums.lost * kLostPairsShare < sums.groups;
  if (sums.items != 0 && 8 * items > 7 * sums.items && pairs_left) return;
  if (sums.scans < std::min(all, most_filtered_groups_)) return;
  sums.scans = 0;
  // Targets only go down: the filter holds every group up to t, which is
  // the most it answers for, and says nothing of heavier sums, which only
  // groups with negative weights may still be asked to reach.
  build_filter<Size>(sums, t);
}

namespace {

// The sums a filter holds every group of: [least, most].
struct SumWindow {
  Sum least = std::numeric_limits<Sum>::min();
  Sum most = std::numeric_limits<Sum>::max();
};

// The window less sum, held at the largest and least Sum where sum would
// carry it past (sums near either end of Sum).
SumWindow window_less(SumWindow window, Sum sum) {
  constexpr Sum kLargest = std::numeric_limits<Sum>::max();
  constexpr Sum kLeast = std::numeric_limits<Sum>::min();
  return {.least = sum > 0 && window.least < kLeast + sum ? kLeast : window.least - sum,
          .most = sum < 0 && window.most > kLargest + sum ? kLargest : window.most - sum};
}

// The first position from `from` on whose weight, with sum and the
// Left - 1 heaviest weights, reaches the window's floor: lighter first
// weights start no group within it.
template <std::size_t Left>
std::size_t first_reaching(std::span<const Sum> weights, std::size_t from, Sum sum,
                           SumWindow window) {
  if (window.least == std::numeric_limits<Sum>::min() || weights.size() < Left) return from;
  const Sum heaviest =
      std::accumulate(weights.end() - static_cast<std::ptrdiff_t>(Left - 1), weights.end(), sum);
  const auto first = weights.begin() + static_cast<std::ptrdiff_t>(from);
  return static_cast<std::size_t>(
      std::lower_bound(first, weights.end(), window_less(window, heaviest).least) -
      weights.begin());
}

// For every choice of Left - 1 of the weights (increasing) from `from` on,
// calls visit(sum, begin, end) with their sum and the stretch of heavier
// weights [begin, end) that complete them to a sum within the window,
// until visit says to stop. The weights are sorted, so a group's lightest
// completions come first and a choice whose lightest completion passes the
// window ends the walk.
template <std::size_t Left, typename Visit>
bool visit_groups_within(std::span<const Sum> weights, std::size_t from, Sum sum, SumWindow window,
                         const Visit& visit) {
  if constexpr (Left == 1) {
    const SumWindow rest = window_less(window, sum);
    const auto first = weights.begin() + static_cast<std::ptrdiff_t>(from);
    const auto begin = std::lower_bound(first, weights.end(), rest.least);
    const auto end = std::upper_bound(begin, weights.end(), rest.most);
    return end <= begin || visit(sum, static_cast<std::size_t>(begin - weights.begin()),
                                 static_cast<std::size_t>(end - weights.begin()));
  } else {
    for (std::size_t a = first_reaching<Left>(weights, from, sum, window);
         a + Left <= weights.size(); ++a) {
      Sum lightest = sum;
      for (std::size_t j = a; j < a + Left; ++j) lightest += weights[j];
      if (lightest > window.most) return true;
      if (!visit_groups_within<Left - 1>(weights, a + 1, sum + weights[a], window, visit))
        return false;
    }
    return true;
  }
}

// The groups of Size of the weights (increasing) within the window,
// counted until they pass `limit`.
template <std::size_t Size>
std::size_t count_groups_within(std::span<const Sum> weights, SumWindow window, std::size_t limit) {
  std::size_t groups = 0;
  if constexpr (Size == 3) {
    // For each first weight, the stretch of third weights that complete a
    // pair to the window only moves down as the second weight grows: two
    // positions follow its ends, where a search for them for each pair took
    // a second of the run of 10^4 items up to 10^9 at 2^31 - 1.
    const std::size_t n = weights.size();
    for (std::size_t a = first_reaching<3>(weights, 0, 0, window); a + 3 <= n; ++a) {
      if (weights[a] + weights[a + 1] + weights[a + 2] > window.most) break;
      const std::size_t second = first_reaching<2>(weights, a + 1, weights[a], window);
      if (second + 1 >= n) continue;
      // The first third weight within the window, and the first past it.
      const SumWindow first_rest = window_less(window, weights[a] + weights[second]);
      const auto third = weights.begin() + static_cast<std::ptrdiff_t>(second + 1);
      auto begin = static_cast<std::size_t>(
          std::lower_bound(third, weights.end(), first_rest.least) - weights.begin());
      auto end = static_cast<std::size_t>(std::upper_bound(third, weights.end(), first_rest.most) -
                                          weights.begin());
      for (std::size_t b = second; b + 1 < n; ++b) {
        const SumWindow rest = window_less(window, weights[a] + weights[b]);
        if (weights[b + 1] > rest.most) break;
        while (begin > b + 1 && weights[begin - 1] >= rest.least) --begin;
        while (end > b + 1 && weights[end - 1] > rest.most) --end;
        const std::size_t first = std::max(begin, b + 1);
        if (end > first) groups += end - first;
        if (groups > limit) return groups;
      }
    }
  } else {
    visit_groups_within<Size>(weights, 0, 0, window,
                              [&groups, limit](Sum, std::size_t begin, std::size_t end) {
                                groups += end - begin;
                                return groups <= limit;
                              });
  }
  return groups;
}

// Groups a thread filling a filter takes at least, and the most threads.
inline constexpr std::size_t kGroupsPerFillThread = std::size_t{1} << 20;
inline constexpr std::size_t kMostFillThreads = 8;

// The threads a filter of `groups` groups is filled from, where `reserved`
// of the processors are left to other work.
std::size_t fill_threads(std::size_t groups, std::size_t reserved) {
  const std::size_t processors = usable_processors();
  return std::clamp<std::size_t>(
      std::min<std::size_t>(processors > reserved ? processors - reserved : 1,
                            groups / kGroupsPerFillThread),
      1, kMostFillThreads);
}

// Runs fill(thread, threads) on `threads` threads, this one among them. A
// thread the system does not start leaves its share to this one.
template <typename Fill>
void fill_on_threads(std::size_t threads, const Fill& fill) {
  std::vector<std::size_t> left;
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(fill, t, threads);
      } catch (const std::system_error&) {
        left.push_back(t);
      }
    }
    fill(0, threads);
  }
  for (const std::size_t t : left) fill(t, threads);
}

// How close to the best reach the searches for a filter's window come:
// within a 256th of the sums they start from. Each step counts the groups
// up to a sum, a look at every pair of the items; a filter whose window
// falls short of the most it has room for by so little holds nearly as
// many groups, for about a quarter of the counts (8 in place of 30 over
// sums up to 10^9).
inline constexpr unsigned kReachPrecisionBits = 8;

// A large sum from least to most whose groups, counted by groups_up_to,
// are no more than `most_groups`, where those up to least are: a binary
// search, as the count only grows with the sum, to within the precision.
template <typename Count>
Sum largest_reach(Sum least, Sum most, std::size_t most_groups, const Count& groups_up_to) {
  const Sum close_enough = (most - least) >> kReachPrecisionBits;
  while (most - least > close_enough) {
    const Sum mid = least + (most - least + 1) / 2;
    if (groups_up_to(mid) <= most_groups)
      least = mid;
    else
      most = mid - 1;
  }
  return least;
}

// Splits the window of a filter whose words lie in the order of their
// values into `parts` windows of whole words, each holding about as many
// groups of Size of the weights (increasing): a search by halves for each
// boundary by largest_reach(), each step a count of groups.
template <std::size_t Size>
std::vector<SumWindow> split_by_words(const PresenceFilter& filter, std::span<const Sum> weights,
                                      SumWindow window, std::size_t parts) {
  const Sum first = filter.least();
  const Sum word = filter.values_per_word();
  const Sum most = window.most;
  const std::size_t groups = count_groups_within<Size>(weights, window, SIZE_MAX);
  std::vector<SumWindow> split(parts, window);
  Sum from = std::max(first, window.least);
  for (std::size_t part = 0; part + 1 < parts; ++part) {
    const std::size_t share = groups / parts * (part + 1);
    const Sum low = largest_reach(from, most, share, [&](Sum to) {
      return count_groups_within<Size>(weights, {window.least, to}, share);
    });
    // The part ends with the last whole word before the one low lies in.
    const Sum end = first + (low - first) / word * word;
    split[part].least = from;
    split[part].most = std::max(from, end) - 1;
    from = std::max(from, end);
  }
  split.back().least = from;
  return split;
}

// Adds the sums of every group of Size of the weights (increasing) up to
// most to the filter. A large filter is filled from several threads: every
// write lands at random far beyond the caches, and the waits of the
// threads overlap. Where its words lie in the order of their values, each
// thread takes a stretch of words of its own, with about as many groups as
// the others, and no write needs to be atomic: a locked write waits for
// the writes before it, where plain ones overlap (the first filter of
// groups of three of 10^4 items up to 10^9 at 2^31 - 1, built on two
// threads while the search waits: 0.36 s, against 0.44 and 0.47 s shared
// with atomic writes). A hashed one is shared by first weights, each
// thread taking every few, and written to atomically.
// The filter is the same however its bits were set. The sums go in a few
// thousand at a time, however short the stretches of them a group's first
// items leave: the filter asks for each word some values ahead, which a
// stretch of a few values added on its own could not (the first filter of
// groups of three of 10^4 items up to 10^9 at 2^31 - 1, 67 million of
// them, built while the search waits: 1.47 s against 1.57 s, medians of
// three side by side; the rest of that build waits for memory).
template <std::size_t Size>
void fill_filter(PresenceFilter& filter, std::span<const Sum> weights, SumWindow window,
                 std::size_t threads, const std::stop_token& stop) {
  constexpr std::size_t kBatch = 4096;
  const std::vector<SumWindow> parts = threads > 1 && filter.in_value_order()
                                           ? split_by_words<Size>(filter, weights, window, threads)
                                           : std::vector<SumWindow>(threads, window);
  const bool shared = threads > 1 && !filter.in_value_order();
  fill_on_threads(threads, [&](std::size_t thread, std::size_t /*of*/) {
    const SumWindow own = parts[thread];
    const std::size_t step = shared ? threads : 1;
    std::vector<Sum> sums;
    sums.reserve(kBatch + weights.size());
    const auto add_sums = [&] {
      if (shared)
        filter.add_concurrently(sums);
      else
        filter.add(sums);
      sums.clear();
    };
    for (std::size_t a = shared ? thread : 0; a + Size <= weights.size(); a += step) {
      if (stop.stop_requested()) return;
      if (std::accumulate(weights.begin() + static_cast<std::ptrdiff_t>(a),
                          weights.begin() + static_cast<std::ptrdiff_t>(a + Size),
                          Sum{0}) > own.most)
        break;
      visit_groups_within<Size - 1>(weights, a + 1, weights[a], own,
                                    [&](Sum sum, std::size_t begin, std::size_t end) {
                                      for (std::size_t c = begin; c < end; ++c)
                                        sums.push_back(sum + weights[c]);
                                      if (sums.size() >= kBatch) add_sums();
                                      return true;
                                    });
    }
    add_sums();
  });
}

// A small sum from least to most whose groups from it up to most, counted
// by groups_from, are no more than `most_groups`, to within the precision:
// most + 1 where even those of most alone are more.
template <typename Count>
Sum least_reach(Sum least, Sum most, std::size_t most_groups, const Count& groups_from) {
  Sum high = most + 1;  // groups_from(most + 1) is none
  const Sum close_enough = (high - least) >> kReachPrecisionBits;
  while (high - least > close_enough) {
    const Sum mid = least + (high - least) / 2;
    if (groups_from(mid) <= most_groups)
      high = mid;
    else
      least = mid + 1;
  }
  return high;
}

// The sums a filter of Size with room for most_groups holds where the
// groups up to most, counted by groups_within(window, limit) up to past
// the limit, are more: nothing where no such filter pays.
template <std::size_t Size, typename Count>
std::optional<SumWindow> window_of_some(std::span<const Sum> weights, Sum most,
                                        std::size_t most_groups, const Count& groups_within) {
  // Too many groups up to the target: the filter holds the lighter ones,
  // up to the heaviest sum it has room for, which answers for the sums
  // that fail most often, the small ones. It is built only where it
  // reaches the sum left for the group's last items once its first item
  // weighs as much as the heaviest one. Reaching only a tenth of 2^31 - 1,
  // filters of groups of three made 10^4 items up to 10^9 at that target
  // 1.2 times as slow.
  const Sum least = most - weights.back();
  if (groups_within(SumWindow{.most = least}, most_groups) <= most_groups) {
    const Sum reach = largest_reach(least, most, most_groups, [&](Sum to) {
      return groups_within(SumWindow{.most = to}, most_groups);
    });
    return SumWindow{.most = reach};
  }
  // Where even those are too many, the lightest items are all that is left
  // to the groups' first items, and the sums asked about are those near
  // the target: the filter holds the heaviest groups, down to the lightest
  // sum it has room for. (10^4 items up to 10^9 at 2^31 - 1 packs its
  // last 2372 items in groups of five and more, whose groups of three
  // below the target are nearly all of theirs; their heaviest 2^26 answer
  // for most of the sums the search asks about.)
  // Only where the groups are sparse among the sums they reach: where they
  // outnumber those sums, a filter of the heaviest ones would rule out
  // little, and the search for its floor costs a count of them at each
  // of its thirty-odd tries (10^5 items up to 10^4 at 2 * max: 1.5 times
  // as slow with those counts).
  const Sum lightest =
      std::accumulate(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(Size), Sum{0});
  const auto sums = static_cast<std::size_t>(most - lightest) + 1;
  if (groups_within(SumWindow{.most = most}, sums) > sums) return std::nullopt;
  const Sum floor = least_reach(lightest, most, most_groups, [&](Sum from) {
    return groups_within(SumWindow{.least = from, .most = most}, most_groups);
  });
  if (floor <= most) return SumWindow{.least = floor, .most = most};
  return std::nullopt;
}

// How many pairs of the weights (increasing) add up to less than `sum`:
// the partners of each weight below the sum end lower as it grows.
std::size_t pairs_below(std::span<const Sum> weights, Sum sum) {
  std::size_t pairs = 0;
  std::size_t end = weights.size();
  for (std::size_t a = 0; a + 1 < end; ++a) {
    while (end > a + 1 && weights[a] + weights[end - 1] >= sum) --end;
    if (end > a + 1) pairs += end - a - 1;
  }
  return pairs;
}

// The first of the `stretches` stretches of sums from `first` on that each
// of `threads` threads fills, and their count at the end: about as much work
// for each thread, a look at each weight in each stretch and an add for
// each pair. Within a window of the heaviest sums the pairs crowd into its
// lighter end: split evenly by sums, the first of eight threads filling a
// filter of 2^26 pairs added a third of them and took 49 ms, the last
// 5 ms; split so, each took 18 to 27 ms.
std::vector<std::size_t> stretches_by_work(std::span<const Sum> weights, Sum first, Sum heaviest,
                                           Sum stretch, std::size_t stretches,
                                           std::size_t threads) {
  std::vector<std::size_t> firsts(threads + 1, stretches);
  firsts[0] = 0;
  if (threads == 1) return firsts;
  // The work before a stretch: a look at each weight in each stretch
  // before it, and an add for each pair.
  const std::size_t before = pairs_below(weights, first);
  const auto work_before = [&](std::size_t j) {
    return pairs_below(weights, first + static_cast<Sum>(j) * stretch) - before +
           j * weights.size();
  };
  const std::size_t all = pairs_below(weights, heaviest + 1) - before + stretches * weights.size();
  for (std::size_t t = 1; t < threads; ++t) {
    // The first stretch with at least t / threads of the work before it.
    const std::size_t wanted = all / threads * t;
    std::size_t low = firsts[t - 1];
    std::size_t high = stretches;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (work_before(mid) >= wanted)
        high = mid;
      else
        low = mid + 1;
    }
    firsts[t] = low;
  }
  return firsts;
}

}  // namespace

// The bits of an exact filter lie in the order of their sums: a stretch
// of sums at a time, small enough for the near caches, each pair's sum
// added once the stretch holds it. Each weight's next partner moves on
// from stretch to stretch, as the sums of its pairs grow with the
// partner's weight. Each thread takes stretches of its own and writes
// words no other thread writes: no atomic writes, and few waits for
// memory. (Pair by pair, 10^5 items up to 10^9 at 2 * max spent about a
// second of the processor's time on each filter of 2^26 pairs.)
void fill_pair_sums(PresenceFilter& filter, std::span<const Sum> weights, Sum heaviest,
                    std::size_t threads, Sum stretch, const std::stop_token& stop) {
  const std::size_t n = weights.size();
  const Sum first = filter.least();
  // As many words a stretch where words take more values than one a bit.
  stretch = stretch / 64 * filter.values_per_word();
  if (n < 2 || heaviest < first) {
    filter.clear_words(0, SIZE_MAX);
    return;
  }
  const auto stretches = static_cast<std::size_t>((heaviest - first) / stretch) + 1;
  const std::vector<std::size_t> firsts =
      stretches_by_work(weights, first, heaviest, stretch, stretches, std::min(threads, stretches));
  fill_on_threads(firsts.size() - 1, [&](std::size_t thread, std::size_t /*of*/) {
    const std::size_t begin = firsts[thread];
    const std::size_t end = firsts[thread + 1];
    // Each weight's first partner at or above the thread's first sum.
    const Sum start = first + static_cast<Sum>(begin) * stretch;
    std::vector<std::size_t> next(n);
    for (std::size_t a = 0; a < n; ++a)
      next[a] = static_cast<std::size_t>(
          std::lower_bound(weights.begin() + static_cast<std::ptrdiff_t>(a + 1), weights.end(),
                           start - weights[a]) -
          weights.begin());
    // The weights before `done` have no partner left: as the heaviest sum
    // of a weight's pairs grows with it, the lighter ones are done first.
    std::size_t done = 0;
    const auto words = static_cast<std::size_t>(stretch / filter.values_per_word());
    for (std::size_t s = begin; s < end && !stop.stop_requested(); ++s) {
      // The filter comes uncleared: each stretch is cleared just before
      // it is filled, while it is still near, and the last one takes the
      // words past the heaviest sum too.
      filter.clear_words(s * words, s + 1 == stretches ? SIZE_MAX : (s + 1) * words);
      const Sum last = std::min(heaviest, first + static_cast<Sum>(s + 1) * stretch - 1);
      for (std::size_t a = done; a + 1 < n && weights[a] + weights[a + 1] <= last; ++a) {
        std::size_t c = next[a];
        for (; c < n && weights[a] + weights[c] <= last; ++c) filter.add(weights[a] + weights[c]);
        next[a] = c;
        if (c == n) done = a + 1;
      }
    }
  });
}

namespace {

// What a build makes: the filter, where one pays, the sums it holds every
// group of, and how many groups it holds.
struct MadeFilter {
  std::optional<PresenceFilter> filter;
  SumWindow window;
  std::size_t groups = 0;
};

// The filter of the groups of Size of the weights (increasing) adding up to
// most or less, with room for most_groups, where it pays; filled on as many
// threads as the processors allow but `reserved`. A stop asked for leaves it
// unfinished, to be thrown away.
template <std::size_t Size>
MadeFilter make_filter(std::span<const Sum> weights, Sum most, std::size_t most_groups,
                       std::size_t reserved, const std::stop_token& stop) {
  // The groups within the window, counted until they pass the limit.
  const auto groups_within = [&weights](SumWindow window, std::size_t limit) {
    return count_groups_within<Size>(weights, window, limit);
  };
  MadeFilter made;
  made.window.most = most;
  std::size_t groups = groups_within(made.window, most_groups);
  if (groups > most_groups) {
    const std::optional<SumWindow> part =
        window_of_some<Size>(weights, most, most_groups, groups_within);
    if (!part || stop.stop_requested()) return {};
    made.window = *part;
    groups = groups_within(made.window, most_groups);
  }
  // Where the groups outnumber the sums from the lightest group to the
  // heaviest one asked for, most of those sums are reached: the filter
  // would rule out little, at the cost of a look at every group.
  constexpr auto kSize = static_cast<std::ptrdiff_t>(Size);
  const Sum lightest = std::max(made.window.least,
                                std::accumulate(weights.begin(), weights.begin() + kSize, Sum{0}));
  const Sum heaviest =
      std::min(made.window.most, std::accumulate(weights.end() - kSize, weights.end(), Sum{0}));
  if (groups == 0 || groups > most_groups || heaviest - lightest < static_cast<Sum>(groups))
    return {};
  // By range where a bit a sum would take too much room: the sums a
  // search asks for next to each other, a sum less the weights of items in
  // a narrow range, read words next to each other, where hashed each read
  // went to memory (groups of three, the engine alone on two processors,
  // side by side: 10^4 items up to 10^9 at 2 * max 4.44 to 5.46 s against
  // 6.75 to 7.69 s in three rounds; at 2^31 - 1 a median of 5.32 s against
  // 6.05 s over seven, and a peak of 236 MB against 297 MB). Pairs are
  // filled in the order of their sums, and such a filter is cleared by its
  // fill; groups of three in any order, cleared first in parts, on the
  // threads that then fill them.
  PresenceFilter& filter = made.filter.emplace(
      groups, lightest, heaviest, PresenceFilter::Uncleared{}, PresenceFilter::Layout::by_range);
  const std::size_t threads = fill_threads(groups, reserved);
  if (Size == 2 && filter.in_value_order()) {
    fill_pair_sums(filter, weights, heaviest, threads, kPairFillStretch, stop);
  } else {
    fill_on_threads(threads, [&filter](std::size_t part, std::size_t parts) {
      filter.clear_words(filter.words() * part / parts, filter.words() * (part + 1) / parts);
    });
    fill_filter<Size>(filter, weights, made.window, threads, stop);
  }
  made.groups = groups;
  return made;
}

}  // namespace

// A build on a thread of its own, from a copy of the weights of the items
// unpacked when it began. The filter it makes holds every group of those
// items, packed ones too: the search may ask it about sums of unpacked
// items alone whenever it is done.
struct Pool::FilterBuild {
  std::vector<Sum> weights;  // lightest first
  MadeFilter made;           // the worker's until done
  // The weights of the items packed since the build began: a filter of
  // pairs counts the pairs they take with them once it is in place.
  std::vector<Sum> packed_since;
  std::atomic<bool> done = false;
  std::jthread worker;  // last: asked to stop and joined before the rest goes
};

bool Pool::builds_in_background(std::size_t groups) const {
  if (filter_builds_ == FilterBuilds::in_background) return true;
  return groups >= kGroupsPerFillThread && usable_processors() > 1;
}

// Large filters are built anew on a thread of their own while the search
// goes on with the filter before, which still rules out every sum no group
// of unpacked items reaches: the search does not wait for them, and on two
// processors it keeps one to itself (on two processors, two runs at once,
// medians of four: 10^5 items up to 10^9 at 2 * max 12.3 s against
// 14.1 s, 10^4 items up to 10^9 at 2^31 - 1 9.2 s against 10.3 s, at
// 2 * max 9.0 s against 9.1 s, of six). The first one is built while the
// search waits, on every processor: the search without it went slower than
// one thread built it (with the first filter of groups of three of 10^4
// items up to 10^9 at 2 * max, 52 million, built on one thread in 1.7 s
// instead of 0.9 s on two, that run was no faster).
template <std::size_t Size>
void Pool::build_filter(SumFilter& sums, Sum most) {
  auto build = std::make_shared<FilterBuild>();
  build->weights.reserve(available_count_);
  for (const std::size_t i : available_by_weight()) build->weights.push_back(weights_[i]);
  // A build that does not pay is not tried again before an eighth of the
  // items are packed: counting the groups of three costs a look at every
  // pair.
  // Until then a filter built from more items still holds, if looser; its
  // lost pairs are no longer counted.
  sums.items = available_count_;
  sums.groups = 0;
  const std::size_t most_groups = most_filtered_groups_;
  if (sums.filter &&
      builds_in_background(std::min(GroupSums<Size>::groups_of(available_count_), most_groups))) {
    try {
      build->worker = std::jthread([&job = *build, most, most_groups](std::stop_token stop) {
        job.made = make_filter<Size>(job.weights, most, most_groups, 1, stop);
        job.done.store(true, std::memory_order_release);
      });
      sums.pending = std::move(build);
      return;
    } catch (const std::system_error&) {
      // No thread to be had: built here.
    }
  }
  build->made = make_filter<Size>(build->weights, most, most_groups, 0, std::stop_token{});
  install<Size>(sums, *build);
}

template <std::size_t Size>
void Pool::install(SumFilter& sums, FilterBuild& build) {
  MadeFilter& made = build.made;
  if (!made.filter) return;  // the filter before, if any, still holds
  sums.filter = std::move(made.filter);
  sums.least = made.window.least;
  sums.most = made.window.most;
  if constexpr (Size == 2) {
    sums.weights = std::move(build.weights);
    sums.groups = made.groups;
    sums.lost = 0;
    for (const Sum w : build.packed_since) sums.count_lost_pairs(w);
  }
}

void Pool::install_finished_builds(bool at_pack) {
  // Where builds always run apart (for tests), each goes in place at the
  // end of the next rucksack, waited for: the same at every run, and the
  // filter then misses that rucksack's items.
  const bool wait = filter_builds_ == FilterBuilds::in_background;
  if (wait && !at_pack) return;
  const auto install_done = [this, wait]<std::size_t Size>(SumFilter& sums) {
    if (!sums.pending || !(wait || sums.pending->done.load(std::memory_order_acquire))) return;
    const std::shared_ptr<FilterBuild> build = std::move(sums.pending);
    build->worker.join();
    install<Size>(sums, *build);
  };
  install_done.template operator()<2>(pair_filter_);
  install_done.template operator()<3>(triple_filter_);
}

void Pool::SumFilter::count_lost_pairs(Sum w) {
  if (groups == 0) return;
  // The items whose pair with this one has its sum from least to most.
  const auto first = least == std::numeric_limits<Sum>::min()
                         ? weights.begin()
                         : std::lower_bound(weights.begin(), weights.end(), least - w);
  lost += static_cast<std::size_t>(std::upper_bound(first, weights.end(), most - w) - first);
}

template void Pool::count_filter_scans(const GroupTable<2>&, SumFilter&, std::size_t, Sum);
template void Pool::count_filter_scans(const GroupTable<3>&, SumFilter&, std::size_t, Sum);

void Pool::pack(std::vector<std::size_t> items, Sum t) {
  for (std::size_t& i : items) {
    const Weight w = weights_[i];
    remaining_ -= w;
    if (w < 0)
      --negatives_;
    else
      positive_total_ -= w;
    weights_[i] = 0;
    pair_filter_.count_lost_pairs(w);
    if (pair_filter_.pending) pair_filter_.pending->packed_since.push_back(w);
    ++i;  // the rucksack lists item numbers, which start at 1
  }
  available_count_ -= items.size();
  install_finished_builds(true);
  sink_(Rucksack{++number_, std::move(items), t});
}

}  // namespace packing::fast
