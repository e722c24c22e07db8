// The rucksack packer: the packing run with its capacity dialogue, the
// exact-sum search engines behind one small interface, and the report
// comb.txt that records every rucksack in Windows-1251.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "store.hpp"
#include "text.hpp"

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
// than 42 items) the automatic choice steps in.
enum class FastPath { automatic, table, meet_in_the_middle, fallback };
void search_fast(std::span<const Weight> weights, Sum q, const RucksackSink& sink);
void search_fast_via(std::span<const Weight> weights, Sum q, const RucksackSink& sink,
                     FastPath path);

// Runs a search and returns its rucksacks in order.
std::vector<Rucksack> collect_rucksacks(SearchFunction search, std::span<const Weight> weights,
                                        Sum q);

// The console block of one rucksack: its number line, then its items and sum.
std::string console_block(const Rucksack& rucksack);

// The packing report comb.txt. It is written to a temporary file beside it
// and takes the place of comb.txt only when every write succeeded, so a
// failed run leaves an earlier report as it was.
class Report {
 public:
  explicit Report(const std::filesystem::path& dir);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report();

  void header(std::span<const Weight> weights, std::int32_t q, Sum total);
  void entry(const Rucksack& rucksack);
  // Closes the file and puts it in place as comb.txt.
  void close();

 private:
  void check();

  std::filesystem::path final_path_;
  std::filesystem::path temp_path_;
  std::ofstream file_;
  bool closed_ = false;
};

// The report's texts, exactly as they reach the file.
std::string report_header(std::span<const Weight> weights, std::int32_t q, Sum total);
std::string report_entry(const Rucksack& rucksack);

// The packing run: loads the store, asks for the capacity, lists the items
// and packs them with search, showing every rucksack and recording it in
// comb.txt.
void rucksack(Console& console, const std::filesystem::path& dir, SearchFunction search);

}  // namespace packing
