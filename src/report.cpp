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

std::string items_and_sum(const Rucksack& rucksack) {
  std::string text;
  for (std::size_t j = 0; j + 1 < rucksack.items.size(); ++j)
    text += format("P[%2d] + ", {static_cast<std::int64_t>(rucksack.items[j])});
  text += format("P[%2d] = %d\n", {static_cast<std::int64_t>(rucksack.items.back()), rucksack.sum});
  return text;
}

}  // namespace

std::string console_block(const Rucksack& rucksack) {
  return format("Rucksackk  %d\n", {static_cast<std::int64_t>(rucksack.number)}) +
         items_and_sum(rucksack);
}

std::string report_header(std::span<const Weight> weights, std::int32_t q, Sum total) {
  std::string text = format(kItemCount.view(), {static_cast<std::int64_t>(weights.size())});
  text += kEachWeight.view();
  for (std::size_t i = 0; i < weights.size(); ++i)
    text += format("P[%2d] = %2d\n", {static_cast<std::int64_t>(i + 1), weights[i]});
  text += format(kCapacity.view(), {q});
  text += format(kTotalWeight.view(), {total});
  return text;
}

std::string report_entry(const Rucksack& rucksack) {
  return format(kEntryLead.view(), {static_cast<std::int64_t>(rucksack.number)}) +
         items_and_sum(rucksack);
}

Report::Report(const std::filesystem::path& dir) : file_(dir / kReportFileName) {}

void Report::header(std::span<const Weight> weights, std::int32_t q, Sum total) {
  file_.write(report_header(weights, q, total));
}

void Report::entry(const Rucksack& rucksack) { file_.write(report_entry(rucksack)); }

void Report::close() { file_.put_in_place(); }

}  // namespace packing
