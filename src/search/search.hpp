// The search interface: weights and the capacity q go in, and every
// rucksack comes out to a sink in the order the packing defines. The
// exhaustive engine defines that order; the fast engine reproduces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "store.hpp"

namespace packing {

using Sum = std::int64_t;  // group sums, totals and targets: no overflow

// One rucksack as found: its running number (1, 2, ...), its item numbers
// (1-based, increasing) and the target weight they add up to.
struct Rucksack {
  std::size_t number = 0;
  std::vector<std::size_t> items;
  Sum sum = 0;

  friend bool operator==(const Rucksack&, const Rucksack&) = default;
};

using RucksackSink = std::function<void(const Rucksack&)>;

// A search engine: splits the items into rucksacks, target weight from q
// down, and hands each one to the sink in the order it is found.
using SearchFunction = void (*)(std::span<const Weight> weights, Sum q, const RucksackSink& sink);

// The reference engine: tries every group of every size for every target,
// exactly as the packing order is defined. Its run time grows with q * 2^N;
// it stays as the oracle that faster engines are checked against.
void search_exhaustive(std::span<const Weight> weights, Sum q, const RucksackSink& sink);

// The fast engine: exactly the rucksacks of the reference, in the same order,
// choosing its technique by the input. search_fast_via forces one technique
// (where it applies) so that each can be tested on its own; for a pass it
// cannot handle (a table over sums of 10^9, meet in the middle over more
// than 42 items) the automatic choice steps in. fallback_guessing is the
// fallback with every next target guessed rather than searched for, which
// a search that gives up does: the passes then walk down one unit at a time.
// fallback_near_top is the fallback with its tables near the top of a
// size's reach tried at once for every size they may serve, not only once
// the search for a size has run long, and its search among the few items
// that may complete a branch wherever they are few, also where sums repeat
// and where they lie among a few positions. fallback_without_group_tables is the
// fallback with no table of pairs or groups of three by sum, which small
// stores soon build: their filters of sums stand in, as for large stores,
// and hold a thousand groups at most, so that the filters of a few dozen
// items hold only their lighter groups, as for the largest stores.
// fallback_eager is the fallback with what pays only for long searches
// built at once: its tables of every group of a few items from a pass's
// first step, over as few as four items, and its batches against the
// filters of the tables of pairs and groups of three whatever their size.
// bounded_meet_in_the_middle is meet in the middle over only the groups up
// to the target, for 25 to 64 items of positive weights, with the fallback
// where those groups are too many. fallback_then_tables is the fallback
// handing a pass over to the tables over sums, where those are small or
// the weights positive and few against the target, as the automatic
// choice does once its search has run long, here after a few steps.
enum class FastPath {
  automatic,
  table,
  meet_in_the_middle,
  bounded_meet_in_the_middle,
  fallback_then_tables,
  fallback,
  fallback_guessing,
  fallback_near_top,
  fallback_without_group_tables,
  fallback_eager
};
void search_fast(std::span<const Weight> weights, Sum q, const RucksackSink& sink);
void search_fast_via(std::span<const Weight> weights, Sum q, const RucksackSink& sink,
                     FastPath path);

// Tells the progress line the target of the pass under way. The engines'
// driver loops call it once a pass: a relaxed store, nothing more.
void note_target(Sum t) noexcept;

// Runs a search and returns its rucksacks in order.
std::vector<Rucksack> collect_rucksacks(SearchFunction search, std::span<const Weight> weights,
                                        Sum q);

}  // namespace packing
