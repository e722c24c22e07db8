// Whole runs of the program driven in-process: the order of a run, the
// random store when none exists, and the stops with their status.
#include <gtest/gtest.h>

#include <sstream>

#include "report.hpp"
#include "test_support.hpp"

namespace packing {
namespace {

using Program = testing::TempDirTest;

// At capacity 7 the smallest groups come first: item 4 alone, then pairs in item order, 1 with 5
// before 2 with 3. Prompt and listing share a line because the typed answer is not echoed.
const char* const kExampleConsole =
    "Total weight of all objekts  = 21\n"
    "input carrying capacity of rucksack g>=7:  q = "
    "P[ 1]= 3\nP[ 2]= 5\nP[ 3]= 2\nP[ 4]= 7\nP[ 5]= 4\n"
    "Total number of jbjekts  N=  5  \n"
    "Rucksackk  1\nP[ 4] = 7\n"
    "Rucksackk  2\nP[ 1] + P[ 5] = 7\n"
    "Rucksackk  3\nP[ 2] + P[ 3] = 7\n"
    "look the file 'comb.txt' \n";

TEST_F(Program, PacksTheExampleStore) {
  write_file("store.txt", "3\n5\n2\n7\n4\n");
  // The explicit this-> is needed: the new variable run already hides the fixture's method inside
  // its own initializer.
  const Session run = this->run("7\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kExampleConsole);
  EXPECT_EQ(run.err, "");
  std::string report = report_header(std::vector<Weight>{3, 5, 2, 7, 4}, 7, 21);
  report += report_entry({1, {4}, 7}) + report_entry({2, {1, 5}, 7}) + report_entry({3, {2, 3}, 7});
  EXPECT_EQ(read_file("comb.txt"), testing::text_file(report));
  // The expected text above is built with report_header and report_entry; the fixed size checks
  // the result independently of them.
  EXPECT_EQ(read_file("comb.txt").size(), testing::kExampleReportSize);
  EXPECT_EQ(read_file("store.txt"), "3\n5\n2\n7\n4\n") << "the store is only read";
}

TEST_F(Program, GeneratesAStoreWhenNoneExists) {
  // With a maximum of 1 every generated weight is 1, which makes the random store predictable; at
  // q = 1 each item then fills a rucksack alone.
  const Session run = this->run("1\n4\n1\n");  // max 1, four items, q 1
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "No textfile store.txt. Create it\n "
            "nput maximum weight of objekt:  max=input quantity of objekts:  n = "
            "Total weight of all objekts  = 4\n"
            "input carrying capacity of rucksack g>=1:  q = "
            "P[ 1]= 1\nP[ 2]= 1\nP[ 3]= 1\nP[ 4]= 1\n"
            "Total number of jbjekts  N=  4  \n"
            "Rucksackk  1\nP[ 1] = 1\nRucksackk  2\nP[ 2] = 1\n"
            "Rucksackk  3\nP[ 3] = 1\nRucksackk  4\nP[ 4] = 1\n"
            "look the file 'comb.txt' \n");
  EXPECT_EQ(read_file("store.txt"), testing::text_file("1\n1\n1\n1\n"));
}

TEST_F(Program, ClosingLineFollowsARunWithoutRucksacks) {
  write_file("store.txt", "0\n0\n");
  const Session run = this->run("0\n");
  EXPECT_EQ(run.status, 0);
  const std::string tail =
      "P[ 1]= 0\nP[ 2]= 0\nTotal number of jbjekts  N=  2  \nlook the file 'comb.txt' \n";
  // Without this stop a shorter output would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
}

TEST_F(Program, SumsBeyond32BitsStayExact) {
  write_file("store.txt", "2147483647\n2147483647\n2147483647\n");
  const Session run = this->run("2147483647\n");
  EXPECT_EQ(run.status, 0);
  // 3 * 2147483647 = 6442450941 needs more than 32 bits, though each weight and the capacity fit.
  EXPECT_NE(run.out.find("Total weight of all objekts  = 6442450941\n"), std::string::npos);
  EXPECT_NE(run.out.find("Rucksackk  3\nP[ 3] = 2147483647\nlook"), std::string::npos);
}

TEST_F(Program, StopsWithStatusOneAndLeavesEarlierFilesAlone) {
  struct Row {
    const char* what;   // the fault the row catches
    const char* store;  // nullptr: no store.txt
    const char* keyboard;
    const char* message;
  };
  // In the quantity row the input ends right after 10, so the maximum is read and the next prompt
  // fails. In the last row one line answers both prompts, and the quantity 0 yields a store
  // without weights.
  const Row rows[] = {
      {"a store with a stray character", "3\n5x\n", "7\n",
       "rucksack: store.txt:2: \"5x\" is not a whole number\n"},
      {"an empty store", "", "7\n", "rucksack: store.txt: the store holds no weights\n"},
      {"end of input at the capacity prompt", "3\n5\n", "",
       "rucksack: end of input at the carrying capacity prompt\n"},
      {"end of input at the generator's maximum", nullptr, "",
       "rucksack: end of input at the maximum weight prompt\n"},
      {"end of input at the generator's quantity", nullptr, "10",
       "rucksack: end of input at the quantity prompt\n"},
      {"a generated store of no items", nullptr, "10 0\n",
       "rucksack: store.txt: the store holds no weights\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A store left by an earlier row would keep the generator from running; remove does nothing
    // when the file is absent.
    std::filesystem::remove(dir_ / "store.txt");
    if (row.store != nullptr) write_file("store.txt", row.store);
    write_file("comb.txt", "earlier report");
    const Session run = this->run(row.keyboard);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, row.message);
    EXPECT_EQ(run.out.find("look the file"), std::string::npos);
    EXPECT_EQ(read_file("comb.txt"), "earlier report");
    // Without a given store the generator may have written one, so only supplied stores are
    // compared.
    if (row.store != nullptr) {
      EXPECT_EQ(read_file("store.txt"), row.store);
    }
  }
}

TEST_F(Program, AConsoleThatCannotBeWrittenIsAFailure) {
  write_file("store.txt", "3\n");
  std::istringstream in("3\n");
  std::ostream broken(nullptr);  // every write fails
  std::ostringstream err;
  // run_program is called directly to pass in the broken stream; err is separate, so the message
  // still arrives.
  EXPECT_EQ(run_program(in, broken, err, dir_, {}), 1);
  EXPECT_EQ(err.str(), "rucksack: standard output: cannot write\n");
}

TEST_F(Program, AReportThatCannotBeCreatedStopsTheRun) {
  write_file("store.txt", "3\n");
  // A directory under the report's name blocks the file, and it must still be there afterwards.
  std::filesystem::create_directory(dir_ / "comb.txt");
  const Session run = this->run("3\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rucksack: comb.txt: cannot create: it is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "comb.txt"));
}

}  // namespace
}  // namespace packing
