// The search engines against the packing order: the worked examples, and
// every engine, the exhaustive reference and each path of the fast one.
#include <gtest/gtest.h>

#include <vector>

#include "search/search.hpp"
#include "test_support.hpp"

namespace packing {
namespace {

// One rucksack that a search must deliver. Items are 1-based positions in the weights, so {1, 5}
// of 3, 5, 2, 7, 4 weighs 3 + 4 = 7. The rucksack's number is not stored, because numbered()
// derives it from the place in the list.
struct Expected {
  std::vector<std::size_t> items;
  Sum sum;
};

struct SearchCase {
  const char* what;  // the fault the row catches
  std::vector<Weight> weights;
  Sum q;
  std::vector<Expected> rucksacks;
};

// The size is read before the push, so the first entry becomes rucksack 1. The order of a row's
// list is therefore part of what is tested.
std::vector<Rucksack> numbered(const std::vector<Expected>& expected) {
  std::vector<Rucksack> out;
  for (const Expected& e : expected) out.push_back({out.size() + 1, e.items, e.sum});
  return out;
}

const std::vector<SearchCase>& example_cases() {
  // In the row 0, 5, -2, 7, 3 with q = 8, items 2 and 5 make 8 and leave 0 - 2 + 7 = 5, which caps
  // the next target. Item 4 alone weighs 7 and is passed over, items 3 and 4 go together at 5, and
  // item 1 stays unpacked.
  static const std::vector<SearchCase> cases = {
      {"later groups of the same sweep still count after a hit",
       {3, 5, 2, 7, 4},
       7,
       {{{4}, 7}, {{1, 5}, 7}, {{2, 3}, 7}}},
      {"the clamp to the remaining weight happens at the end of a pass",
       {3, 5, 2, 7, 4},
       10,
       {{{1, 4}, 10}, {{2, 5}, 9}, {{3}, 2}}},
      {"q above the total is clamped to the total after one pass",
       {3, 5, 2, 7, 4},
       30,
       {{{1, 2, 3, 4, 5}, 21}}},
      {"duplicates pair up left to right within one sweep",
       {4, 4, 4, 4},
       8,
       {{{1, 2}, 8}, {{3, 4}, 8}}},
      {"clamp from 5 to the remaining 4", {6, 1, 1, 1, 1}, 6, {{{1}, 6}, {{2, 3, 4, 5}, 4}}},
      {"zero weights are never packed; negatives lower the clamp",
       {0, 5, -2, 7, 3},
       8,
       {{{2, 5}, 8}, {{3, 4}, 5}}},
      {"a negative remaining weight ends the search with an item unpacked", {5, -3}, 5, {{{1}, 5}}},
      {"the sweep for k = N tests exactly the one group of all items", {5}, 5, {{{1}, 5}}},
      {"all zero weights: no rucksack, and the search ends", {0, 0, 0}, 3, {}},
      {"q <= 0 runs no pass", {-1, -4}, 0, {}},
      {"no group reaches q > 0 when every weight is negative", {-1, -4}, 3, {}},
      {"sums beyond 32 bits are exact",
       {2147483647, 2147483647, 2147483647},
       2147483647,
       {{{1}, 2147483647}, {{2}, 2147483647}, {{3}, 2147483647}}},
  };
  return cases;
}

using testing::Engine;
using testing::search_forced;

TEST(EverySearchEngine, ReproducesTheWorkedExamples) {
  const std::vector<Engine> engines = {
      {"exhaustive", search_exhaustive},
      {"fast", search_fast},
      {"fast by table", search_forced<FastPath::table>},
      {"fast by meet in the middle", search_forced<FastPath::meet_in_the_middle>},
      {"fast by fallback", search_forced<FastPath::fallback>},
      {"fast by fallback, next targets guessed", search_forced<FastPath::fallback_guessing>},
  };
  for (const Engine& engine : engines) {
    SCOPED_TRACE(engine.name);
    for (const SearchCase& c : example_cases()) {
      SCOPED_TRACE(c.what);
      // Vectors compare in order, so an engine that finds the same groups in another sequence
      // fails. The two traces name the engine and the row.
      EXPECT_EQ(collect_rucksacks(engine.search, c.weights, c.q), numbered(c.rucksacks));
    }
  }
}

}  // namespace
}  // namespace packing
