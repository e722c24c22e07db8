// The packing report comb.txt: its Russian texts, kept readable here and
// turned into Windows-1251 bytes at compile time, and the writer that puts a
// complete report in place of the old one only when every write succeeded.
#include <cerrno>
#include <ostream>
#include <sstream>
#include <system_error>

#include "report.hpp"

namespace packing {
namespace {

constexpr const char* kReportFileName = "comb.txt";
constexpr const char* kReportTempName = "comb.txt.tmp";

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

}  // namespace

std::string console_block(const Rucksack& rucksack) {
  std::string text = format("Rucksackk  %d\n", {static_cast<std::int64_t>(rucksack.number)});
  append_items_and_sum(text, rucksack);
  return text;
}

void write_report_header(std::ostream& out, std::span<const Weight> weights, std::int32_t q,
                         Sum total) {
  out << format(kItemCount.view(), {static_cast<std::int64_t>(weights.size())});
  out << kEachWeight.view();
  // One line at a time: a store of millions of items needs no copy of its
  // whole listing in memory.
  std::string line;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    line.clear();
    format_to(line, "P[%2d] = %2d\n", {static_cast<std::int64_t>(i + 1), weights[i]});
    out << line;
  }
  out << format(kCapacity.view(), {q});
  out << format(kTotalWeight.view(), {total});
}

std::string report_header(std::span<const Weight> weights, std::int32_t q, Sum total) {
  std::ostringstream text;
  write_report_header(text, weights, q, total);
  return text.str();
}

std::string report_entry(const Rucksack& rucksack) {
  std::string text = format(kEntryLead.view(), {static_cast<std::int64_t>(rucksack.number)});
  append_items_and_sum(text, rucksack);
  return text;
}

Report::Report(const std::filesystem::path& dir)
    : final_path_(dir / kReportFileName), temp_path_(dir / kReportTempName) {
  std::error_code ec;
  if (std::filesystem::is_directory(final_path_, ec))
    throw RunError(std::string(kReportFileName) + ": cannot create: it is a directory");
  file_.open(temp_path_);  // text mode: "\n" ends a line the platform's way
  if (!file_)
    throw RunError(std::string(kReportFileName) +
                   ": cannot create: " + std::generic_category().message(errno));
}

Report::~Report() {
  if (closed_) return;
  file_.close();
  discard_file(temp_path_);
}

void Report::header(std::span<const Weight> weights, std::int32_t q, Sum total) {
  write_report_header(file_, weights, q, total);
  check();
}

void Report::entry(const Rucksack& rucksack) {
  file_ << report_entry(rucksack);
  check();
}

void Report::close() {
  file_.close();
  check();
  put_in_place(temp_path_, final_path_);
  closed_ = true;
}

void Report::check() {
  if (!file_)
    throw RunError(std::string(kReportFileName) +
                   ": cannot write: " + std::generic_category().message(errno));
}

}  // namespace packing
