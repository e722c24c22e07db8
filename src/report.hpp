// The packing report comb.txt and the console block of a rucksack: the
// texts of both, and the writer that puts a complete report in place of the
// old one only when every write succeeded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "file_placement.hpp"
#include "search/search.hpp"
#include "store.hpp"

namespace packing {

// The console block of one rucksack: its number line, then its items and sum.
std::string console_block(const Rucksack& rucksack);

// The console block and the report entry of one rucksack, its items and
// sum formatted once for both.
struct RucksackTexts {
  std::string console_block;
  std::string report_entry;
};
RucksackTexts rucksack_texts(const Rucksack& rucksack);
// The same into texts that already hold room: a run of millions of
// rucksacks then allocates nothing for them.
void rucksack_texts(const Rucksack& rucksack, RucksackTexts& into);

// The packing report comb.txt. It is written to a temporary file of its own
// beside it and takes the place of comb.txt only when every write succeeded,
// so a failed or interrupted run leaves an earlier report as it was.
class Report {
 public:
  explicit Report(const std::filesystem::path& dir);

  void header(std::span<const Weight> weights, std::int32_t q, Sum total);
  void entry(const Rucksack& rucksack);
  // An entry as rucksack_texts gives it.
  void entry(std::string_view text);
  // Closes the file and puts it in place as comb.txt.
  void close();

 private:
  PlacedFile file_;
};

// The report's texts, exactly as they reach the file.
std::string report_header(std::span<const Weight> weights, std::int32_t q, Sum total);
std::string report_entry(const Rucksack& rucksack);

}  // namespace packing
