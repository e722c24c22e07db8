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
    format_to(text, "P[%2d] + ", {static_cast<std::int64_t>(rucksack.items[j])});
  format_to(text, "P[%2d] = %d\n",
            {static_cast<std::int64_t>(rucksack.items.back()), rucksack.sum});
}

// Hands the header to out a line at a time: a store of millions of items
// needs no copy of its whole listing in memory.
template <typename Out>
void emit_header(std::span<const Weight> weights, std::int32_t q, Sum total, Out out) {
  std::string line = format(kItemCount.view(), {static_cast<std::int64_t>(weights.size())});
  line += kEachWeight.view();
  out(line);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    line.clear();
    format_to(line, "P[%2d] = %2d\n", {static_cast<std::int64_t>(i + 1), weights[i]});
    out(line);
  }
  line = format(kCapacity.view(), {q});
  format_to(line, kTotalWeight.view(), {total});
  out(line);
}

}  // namespace

RucksackTexts rucksack_texts(const Rucksack& rucksack) {
  const auto number = static_cast<std::int64_t>(rucksack.number);
  std::string items;
  append_items_and_sum(items, rucksack);
  RucksackTexts texts{format("Rucksackk  %d\n", {number}), format(kEntryLead.view(), {number})};
  texts.console_block += items;
  texts.report_entry += items;
  return texts;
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
