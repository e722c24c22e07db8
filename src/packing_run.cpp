// The packing run: load the store, ask for the carrying capacity until it
// holds the heaviest item, list the items, then let the search fill the
// rucksacks while each one is shown and recorded.
#include <algorithm>
#include <numeric>
#include <ostream>

#include "packing_run.hpp"
#include "report.hpp"

namespace packing {
namespace {

// The listing goes out in chunks of many lines: a store of millions of
// items would otherwise cost a stream insertion for each.
void list_items(std::ostream& out, std::span<const Weight> weights) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::string chunk;
  chunk.reserve(kChunk + 64);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    format_to<"P[%2d]=%2d\n">(chunk, i + 1, weights[i]);
    if (chunk.size() >= kChunk) {
      out << chunk;
      chunk.clear();
    }
  }
  format_to(chunk, "Total number of jbjekts  N=  %d  \n",
            {static_cast<std::int64_t>(weights.size())});
  out << chunk;
}

// The items a search can still pack: every one but those stored as 0.
std::size_t packable_items(std::span<const Weight> weights) {
  return static_cast<std::size_t>(
      std::count_if(weights.begin(), weights.end(), [](Weight w) { return w != 0; }));
}

}  // namespace

void rucksack(Console& console, const std::filesystem::path& dir, SearchFunction search,
              const ProgressOptions& progress) {
  const std::vector<Weight> weights = load_store(dir);
  const Weight heaviest = *std::max_element(weights.begin(), weights.end());
  const Sum total = std::accumulate(weights.begin(), weights.end(), Sum{0});
  console.out << format("Total weight of all objekts  = %d\n", {total});

  const std::string prompt = format("input carrying capacity of rucksack g>=%d:  q = ", {heaviest});
  const std::int32_t q = ask_number(console, prompt, "carrying capacity",
                                    [heaviest](std::int32_t v) { return v >= heaviest; });

  Report report(dir);
  list_items(console.out, weights);
  report.header(weights, q, total);
  {
    SearchProgress status(console.err, progress, packable_items(weights), q);
    RucksackTexts texts;
    search(weights, q, [&](const Rucksack& found) {
      status.count_rucksack(found.items.size());
      rucksack_texts(found, texts);
      {
        const auto line_cleared = status.hold_line();
        console.out << texts.console_block;
      }
      report.entry(texts.report_entry);
    });
  }  // the status line is gone before the report is put in place
  report.close();
}

}  // namespace packing
