// The packing report comb.txt: its Russian texts, kept readable here and
// turned into Windows-1251 bytes at compile time, and the writer that puts a
// complete report in place of the old one only when every write succeeded.
#include "report.hpp"

namespace packing {
namespace {

constexpr const char* kReportFileName = "comb.txt";

constexpr auto kItemCount = to_cp1251(u8"Общее количество предметов N=  %d  \n");
constexpr auto kEachWeight = to_cp1251(u8"Вес каждого предмета:\n");
constexpr auto kCapacity = to_cp1251(u8"Грузоподъёмность рюкзака = %2d\n");
constexpr auto kTotalWeight = to_cp1251(u8"Суммарный вес всех предметов = %d \n");
constexpr auto kEntryLead = to_cp1251(u8"В %d -й рюкзак вошли следующие предметы ");

void append_items_and_sum(std::string& text, const Rucksack& rucksack) {
  for (std::size_t j = 0; j + 1 < rucksack.items.size(); ++j)
    format_to<"P[%2d] + ">(text, rucksack.items[j]);
  format_to<"P[%2d] = %d\n">(text, rucksack.items.back(), rucksack.sum);
}

// Hands the header to out in chunks of many lines: a store of millions of
// items needs no copy of its whole listing in memory, nor a write a line.
template <typename Out>
void emit_header(std::span<const Weight> weights, std::int32_t q, Sum total, Out out) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::string chunk = format(kItemCount.view(), {static_cast<std::int64_t>(weights.size())});
  chunk += kEachWeight.view();
  for (std::size_t i = 0; i < weights.size(); ++i) {
    format_to<"P[%2d] = %2d\n">(chunk, i + 1, weights[i]);
    if (chunk.size() >= kChunk) {
      out(chunk);
      chunk.clear();
    }
  }
  format_to(chunk, kCapacity.view(), {q});
  format_to(chunk, kTotalWeight.view(), {total});
  out(chunk);
}

}  // namespace

RucksackTexts rucksack_texts(const Rucksack& rucksack) {
  RucksackTexts texts;
  rucksack_texts(rucksack, texts);
  return texts;
}

void rucksack_texts(const Rucksack& rucksack, RucksackTexts& into) {
  const auto number = static_cast<std::int64_t>(rucksack.number);
  into.console_block.clear();
  format_to<"Rucksackk  %d\n">(into.console_block, number);
  const std::size_t items_at = into.console_block.size();
  append_items_and_sum(into.console_block, rucksack);
  into.report_entry.clear();
  format_to<kEntryLead>(into.report_entry, number);
  into.report_entry.append(into.console_block, items_at);
}

std::string console_block(const Rucksack& rucksack) {
  return rucksack_texts(rucksack).console_block;
}

std::string report_header(std::span<const Weight> weights, std::int32_t q, Sum total) {
  std::string text;
  emit_header(weights, q, total, [&text](std::string_view part) { text += part; });
  return text;
}

std::string report_entry(const Rucksack& rucksack) { return rucksack_texts(rucksack).report_entry; }

Report::Report(const std::filesystem::path& dir) : file_(dir / kReportFileName) {}

void Report::header(std::span<const Weight> weights, std::int32_t q, Sum total) {
  emit_header(weights, q, total, [this](std::string_view text) { file_.write(text); });
}

void Report::entry(const Rucksack& rucksack) { file_.write(report_entry(rucksack)); }

void Report::entry(std::string_view text) { file_.write(text); }

void Report::close() { file_.put_in_place(); }

}  // namespace packing
