// The pool of a search: the items still unpacked, kept in item order and,
// when asked for, by weight; the pairs and groups of three by sum once they
// pay; and the packing of a rucksack, which hands it to the sink.
#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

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
void Pool::count_scans(GroupTable<Size>& groups, std::size_t steps, std::size_t cost_share) {
  groups.scans += steps;
  const std::size_t items = available_count_;
  if (items < Size || !GroupSums<Size>::fits(items)) return;
  if (groups.table && 2 * items > groups.table->items()) return;
  if (groups.scans < cost_share * Size * GroupSums<Size>::groups_of(items)) return;
  groups.table.emplace(weights_, available());
  groups.scans = 0;
}

template void Pool::count_scans(GroupTable<2>&, std::size_t, std::size_t);
template void Pool::count_scans(GroupTable<3>&, std::size_t, std::size_t);

// The most pairs the filter of pair sums takes: 128 MB, pairs of up to
// 11585 items.
inline constexpr std::size_t kMostFilteredPairs = (std::size_t{1} << 26) - 4;

void Pool::count_pair_scans(std::size_t steps, Sum t) {
  count_scans(pairs_, steps, 4);
  if (pairs_.table) {
    pair_filter_ = {};
    return;
  }
  pair_filter_.scans += steps;
  const std::size_t items = available_count_;
  const std::size_t all_pairs = PairSums::groups_of(items);
  if (all_pairs == 0 || all_pairs > kMostFilteredPairs) return;
  if (pair_filter_.filter && 2 * items > pair_filter_.items) return;
  if (pair_filter_.scans < all_pairs) return;
  pair_filter_.scans = 0;
  // Targets only go down: with no negative weight no pair heavier than t
  // is asked for again, and the filter leaves those out.
  build_pair_filter(has_negative() ? std::numeric_limits<Sum>::max() : t);
}

// By weight, the partners of an item that fit under `most` are the ones
// before a point that only moves back as the item gets heavier.
void Pool::build_pair_filter(Sum most) {
  const std::size_t items = available_count_;
  const std::vector<std::size_t>& by_weight = available_by_weight();
  std::vector<std::size_t> partners_end(items);
  std::size_t pairs = 0;
  for (std::size_t a = 0, end = items; a < items; ++a) {
    while (end > a + 1 && Sum{weights_[by_weight[a]]} + weights_[by_weight[end - 1]] > most) --end;
    partners_end[a] = std::max(end, a + 1);
    pairs += partners_end[a] - (a + 1);
  }
  // Where the pairs outnumber the sums from the lightest pair to the
  // heaviest one asked for, most of those sums are reached: the filter
  // would rule out little, at the cost of a look at every pair.
  const Sum lightest = Sum{weights_[by_weight[0]]} + weights_[by_weight[1]];
  const Sum heaviest =
      std::min(most, Sum{weights_[by_weight[items - 1]]} + weights_[by_weight[items - 2]]);
  if (pairs == 0 || heaviest - lightest < static_cast<Sum>(pairs)) return;
  PresenceFilter& filter = pair_filter_.filter.emplace(pairs);
  std::vector<Sum> sums;
  sums.reserve(items);
  for (std::size_t a = 0; a < items; ++a) {
    sums.clear();
    const Sum w = weights_[by_weight[a]];
    for (std::size_t b = a + 1; b < partners_end[a]; ++b)
      sums.push_back(w + weights_[by_weight[b]]);
    filter.add(sums);
  }
  pair_filter_.most = most;
  pair_filter_.items = items;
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

}  // namespace packing::fast
