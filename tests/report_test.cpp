// The packing report: every Russian text against its Windows-1251 bytes,
// the layout of a whole report, and the writer's all-or-nothing replacement.
#include <gtest/gtest.h>

#include <sstream>

#include "report.hpp"
#include "test_support.hpp"

namespace packing {
namespace {

// Bytes written as hexadecimal pairs separated by spaces.
std::string hex(std::string_view pairs) {
  std::string bytes;
  std::istringstream in{std::string(pairs)};
  unsigned value = 0;
  while (in >> std::hex >> value) bytes += static_cast<char>(static_cast<unsigned char>(value));
  return bytes;
}

// The five texts of the report as Windows-1251 bytes, "%d" left in place.
const std::string kItemCount = hex(
    "CE E1 F9 E5 E5 20 EA EE EB E8 F7 E5 F1 F2 E2 EE 20 EF F0 E5 E4 EC E5 F2 EE E2 20 4E 3D 20 20 "
    "25 64 20 20 0A");
const std::string kEachWeight =
    hex("C2 E5 F1 20 EA E0 E6 E4 EE E3 EE 20 EF F0 E5 E4 EC E5 F2 E0 3A 0A");
const std::string kCapacity = hex(
    "C3 F0 F3 E7 EE EF EE E4 FA B8 EC ED EE F1 F2 FC 20 F0 FE EA E7 E0 EA E0 20 3D 20 25 32 64 0A");
const std::string kTotalWeight = hex(
    "D1 F3 EC EC E0 F0 ED FB E9 20 E2 E5 F1 20 E2 F1 E5 F5 20 EF F0 E5 E4 EC E5 F2 EE E2 20 3D 20 "
    "25 64 20 0A");
const std::string kEntryLead = hex(
    "C2 20 25 64 20 2D E9 20 F0 FE EA E7 E0 EA 20 E2 EE F8 EB E8 20 F1 EB E5 E4 F3 FE F9 E8 E5 20 "
    "EF F0 E5 E4 EC E5 F2 FB 20");

std::string fill(const std::string& text, const std::string& number) {
  const std::size_t at = text.find('%');
  const std::size_t length = text.compare(at, 3, "%2d") == 0 ? 3 : 2;
  return text.substr(0, at) + number + text.substr(at + length);
}

// The report of the store 3, 5, 2, 7, 4 packed with q = 7, built from the
// byte table above.
std::string example_report() {
  return fill(kItemCount, "5") + kEachWeight +
         "P[ 1] =  3\nP[ 2] =  5\nP[ 3] =  2\nP[ 4] =  7\nP[ 5] =  4\n" + fill(kCapacity, " 7") +
         fill(kTotalWeight, "21") + fill(kEntryLead, "1") + "P[ 4] = 7\n" + fill(kEntryLead, "2") +
         "P[ 1] + P[ 5] = 7\n" + fill(kEntryLead, "3") + "P[ 2] + P[ 3] = 7\n";
}

const std::vector<Weight> kExample = {3, 5, 2, 7, 4};

TEST(ReportText, HeaderAndEntriesAreTheWindows1251Bytes) {
  std::string report = report_header(kExample, 7, 21);
  for (const Rucksack& r : collect_rucksacks(search_exhaustive, kExample, 7))
    report += report_entry(r);
  EXPECT_EQ(report, example_report());
  EXPECT_EQ(report.size(), 340U);
}

TEST(ReportText, WidthsFollowTheirConversions) {
  // Item lines and the capacity pad to two; the total and the sums do not.
  const std::vector<Weight> weights = {120, -2, 0, 5, 5, 5, 5, 5, 5, 5};
  const std::string header = report_header(weights, 5, 147);
  EXPECT_NE(header.find("P[ 1] = 120\nP[ 2] = -2\nP[ 3] =  0\n"), std::string::npos);
  EXPECT_NE(header.find("P[10] =  5\n"), std::string::npos);
  EXPECT_NE(header.find(fill(kCapacity, " 5")), std::string::npos);
  EXPECT_NE(header.find(fill(kTotalWeight, "147")), std::string::npos);
  EXPECT_EQ(report_entry({12, {3}, 5}), fill(kEntryLead, "12") + "P[ 3] = 5\n");
}

TEST(ConsoleBlock, ShowsItemNumbersAndTheSum) {
  EXPECT_EQ(console_block({1, {4}, 7}), "Rucksackk  1\nP[ 4] = 7\n");
  EXPECT_EQ(console_block({2, {1, 5, 12}, 10}), "Rucksackk  2\nP[ 1] + P[ 5] + P[12] = 10\n");
}

using ReportFile = testing::TempDirTest;

TEST_F(ReportFile, ReplacesTheOldReportOnlyWhenClosed) {
  write_file("comb.txt", "old report");
  {
    Report report(dir_);
    report.header(kExample, 7, 21);
    for (const Rucksack& r : collect_rucksacks(search_exhaustive, kExample, 7)) report.entry(r);
    EXPECT_EQ(read_file("comb.txt"), "old report") << "not yet closed";
    report.close();
  }
  // On disk the lines end the platform's way: "\r\n" on Windows.
  EXPECT_EQ(read_file("comb.txt"), testing::text_file(example_report()));
  EXPECT_EQ(read_file("comb.txt").size(), testing::kExampleReportSize);
  EXPECT_EQ(names(), std::set<std::string>{"comb.txt"}) << "no temporary file is left";
}

TEST_F(ReportFile, AnUnfinishedReportLeavesTheOldOneInPlace) {
  write_file("comb.txt", "old report");
  {
    Report report(dir_);
    report.header(kExample, 7, 21);
  }  // dropped without close, as when a run stops early
  EXPECT_EQ(read_file("comb.txt"), "old report");
  EXPECT_EQ(names(), std::set<std::string>{"comb.txt"}) << "no temporary file is left";
}

TEST_F(ReportFile, AReportThatCannotBeCreatedIsAnError) {
  std::filesystem::create_directory(dir_ / "comb.txt");
  EXPECT_THROW(Report{dir_}, RunError);
  try {
    const Report report(dir_ / "missing");  // no folder for the temporary file
    ADD_FAILURE() << "created";
  } catch (const RunError& error) {
    EXPECT_EQ(testing::comparable_message(error.what()),
              testing::comparable_message("comb.txt: cannot create: No such file or directory"));
  }
}

}  // namespace
}  // namespace packing
