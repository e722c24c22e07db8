// The packing run: the capacity dialogue, the listing of the items, and the
// search whose rucksacks go to the console and to the report.
#pragma once

#include <filesystem>

#include "progress.hpp"
#include "search/search.hpp"
#include "text.hpp"

namespace packing {

// The packing run: loads the store, asks for the capacity, lists the items
// and packs them with search, showing every rucksack and recording it in
// comb.txt. A long search shows its status line on console.err as progress
// says.
void rucksack(Console& console, const std::filesystem::path& dir, SearchFunction search,
              const ProgressOptions& progress = {});

}  // namespace packing
