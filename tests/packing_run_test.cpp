// The packing run: the capacity dialogue, the console listing and the
// handing over of every rucksack to the console and the report.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <thread>

#include "packing_run.hpp"
#include "report.hpp"
#include "test_support.hpp"

namespace packing {
namespace {

class PackingRun : public testing::TempDirTest {
 protected:
  struct Result {
    std::string out;
    std::string err;
  };
  // Plays the keyboard text as input and returns the two output streams apart. If rucksack()
  // throws, the exception passes through and there is no Result, so a test of a stopped run can
  // look at files only.
  Result pack(const std::string& store, const std::string& keyboard,
              SearchFunction search = search_exhaustive) {
    write_file("store.txt", store);
    std::istringstream in(keyboard);
    std::ostringstream out;
    std::ostringstream err;
    Console console{in, out, err};
    rucksack(console, dir_, search);
    return {out.str(), err.str()};
  }
};

// The prompt for a store whose heaviest weight is 7. It ends without a newline and typed answers
// are not echoed into the stream, so repeated prompts stand directly one after another.
const char* const kPrompt7 = "input carrying capacity of rucksack g>=7:  q = ";

// 5 and 6 are refused because item 4 weighs 7; 10 is taken. At target 10 items 1 and 4 pack (3 +
// 7), leaving 5, 2 and 4. These cannot make 10, so 9 follows (5 + 4), and item 3 is left to make
// 2.
TEST_F(PackingRun, AsksAgainWhileTheCapacityIsBelowTheHeaviestWeight) {
  const Result run = pack("3\n5\n2\n7\n4\n", "5\n6\n10\n");
  EXPECT_EQ(run.out, "Total weight of all objekts  = 21\n" + std::string(kPrompt7) + kPrompt7 +
                         kPrompt7 +
                         "P[ 1]= 3\nP[ 2]= 5\nP[ 3]= 2\nP[ 4]= 7\nP[ 5]= 4\n"
                         "Total number of jbjekts  N=  5  \n"
                         "Rucksackk  1\nP[ 1] + P[ 4] = 10\n"
                         "Rucksackk  2\nP[ 2] + P[ 5] = 9\n"
                         "Rucksackk  3\nP[ 3] = 2\n");
  EXPECT_EQ(run.err, "") << "a capacity below the heaviest weight is no error";
}

TEST_F(PackingRun, AcceptsACapacityEqualToTheHeaviestWeight) {
  const Result run = pack("3\n5\n2\n7\n4\n", "7\n");
  EXPECT_EQ(run.out.find(kPrompt7), run.out.rfind(kPrompt7)) << "asked once";
  EXPECT_EQ(read_file("comb.txt").size(), testing::kExampleReportSize);
}

TEST_F(PackingRun, ANonNumberAnswerIsAskedAgainWithAHint) {
  // The first answer fails as a whole line: only its first word is quoted, and the words after it
  // raise no prompts of their own. The second is all digits but exceeds 32 bits. That makes three
  // prompts before the listing starts.
  const Result run = pack("3\n5\n2\n7\n4\n", "seven and more\n99999999999\n7\n");
  EXPECT_EQ(run.out.find(kPrompt7 + std::string(kPrompt7) + kPrompt7 + "P[ 1]"),
            run.out.find(kPrompt7));
  EXPECT_NE(run.err.find("\"seven\" is not a whole number"), std::string::npos);
  EXPECT_NE(run.err.find("\"99999999999\" is not a whole number"), std::string::npos);
}

TEST_F(PackingRun, ListingWidensNumbersThatNeedMoreThanTwoCharacters) {
  const Result run = pack("1\n1\n120\n-2\n1\n1\n1\n1\n1\n1\n", "120\n");
  // The width of two is a minimum: 120 takes three characters, -2 fills exactly two and 1 gets a
  // leading blank.
  EXPECT_NE(run.out.find("P[ 3]=120\nP[ 4]=-2\n"), std::string::npos);
  EXPECT_NE(run.out.find("P[10]= 1\nTotal number of jbjekts  N=  10  \n"), std::string::npos);
}

// Listings of many items go out in chunks of many lines: every line must
// arrive once and in order, across the chunks' edges, on the console and
// in the report.
TEST_F(PackingRun, LongListingsArriveWholeOnTheConsoleAndInTheReport) {
  const auto two_wide = [](int v) {
    std::ostringstream text;
    text << std::setw(2) << v;
    return text.str();
  };
  std::string store;
  std::string console_listing;
  std::string report_listing;
  for (int i = 1; i <= 20000; ++i) {
    // Weights cycle through 1 to 997, starting with 2 at i = 1 and wrapping to 1 at i = 997. The
    // heaviest is therefore 997, and the single answer 997 is accepted at the first prompt.
    const int w = i % 997 + 1;
    store += std::to_string(w) + "\n";
    console_listing += "P[" + two_wide(i) + "]=" + two_wide(w) + "\n";
    report_listing += "P[" + two_wide(i) + "] = " + two_wide(w) + "\n";
  }
  const Result run = pack(store, "997\n", search_fast);
  console_listing += "Total number of jbjekts  N=  20000  \n";
  const std::size_t listing = run.out.find("P[ 1]= 2\n");
  ASSERT_NE(listing, std::string::npos);
  EXPECT_TRUE(run.out.compare(listing, console_listing.size(), console_listing) == 0);
  EXPECT_NE(read_file("comb.txt").find(testing::text_file(report_listing)), std::string::npos);
}

TEST_F(PackingRun, NonPositiveWeightsAcceptAnyCapacityFromTheHeaviest) {
  for (const char* q : {"0", "1", "40"}) {
    SCOPED_TRACE(q);
    // The heaviest weight is 0, so 0 is already enough. Zeros never join a rucksack and negative
    // weights cannot add up to a positive target, which leaves nothing to pack at these three
    // capacities; -6 is the total.
    const Result run = pack("0\n-1\n-3\n-2\n", std::string(q) + "\n");
    EXPECT_EQ(run.out.find("g>=0:  q = "), run.out.rfind("g>=0:  q = ")) << "asked once";
    EXPECT_EQ(run.out.find("Rucksackk"), std::string::npos);
    EXPECT_EQ(read_file("comb.txt"),
              testing::text_file(
                  report_header(std::vector<Weight>{0, -1, -3, -2}, parse_int32(q).value(), -6)))
        << "the report holds its header only";
  }
}

TEST_F(PackingRun, EndOfInputAtTheCapacityPromptTouchesNoReport) {
  write_file("comb.txt", "earlier report");
  EXPECT_THROW(pack("3\n5\n2\n7\n4\n", "5\n"), RunError);
  EXPECT_EQ(read_file("comb.txt"), "earlier report");
  EXPECT_EQ(names(), (std::set<std::string>{"comb.txt", "store.txt"}));
}

// The reference search, slowed down so that the status line is drawn
// between one rucksack and the next.
void slow_search(std::span<const Weight> weights, Sum q, const RucksackSink& sink) {
  search_exhaustive(weights, q, [&sink](const Rucksack& found) {
    // Sleeping before the sink is called keeps the counts of the previous rucksacks standing long
    // enough to be drawn; during the first wait the line shows 0 rucksacks.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sink(found);
  });
}

TEST_F(PackingRun, TheStatusLineLeavesTheDialogueOnTheScreenAsItWas) {
  write_file("store.txt", "3\n5\n2\n7\n4\n");
  // Console and status line share one stream, as on a terminal.
  std::istringstream in("7\n");
  std::ostringstream terminal;
  Console console{in, terminal, terminal};
  rucksack(console, dir_, slow_search,
           {true, std::chrono::milliseconds(0), std::chrono::milliseconds(1)});
  const std::string bytes = terminal.str();
  EXPECT_NE(bytes.find("\rsearching: target 7, rucksacks 0, items left 5, 0 s"), std::string::npos);
  // Items 4, 1 and 5 are packed by then, so two of the five remain while the third rucksack waits.
  EXPECT_NE(bytes.find("\rsearching: target 7, rucksacks 2, items left 2, 0 s"), std::string::npos);
  // screen() gives what the terminal shows once the carriage returns have taken effect, without
  // blanks at line ends: the two after the item count are absent here.
  EXPECT_EQ(
      testing::screen(bytes),
      "Total weight of all objekts  = 21\n"
      "input carrying capacity of rucksack g>=7:  q = P[ 1]= 3\nP[ 2]= 5\nP[ 3]= 2\nP[ 4]= 7\n"
      "P[ 5]= 4\nTotal number of jbjekts  N=  5\n"
      "Rucksackk  1\nP[ 4] = 7\nRucksackk  2\nP[ 1] + P[ 5] = 7\nRucksackk  3\nP[ 2] + P[ 3] = "
      "7\n");
  EXPECT_EQ(read_file("comb.txt").size(), testing::kExampleReportSize);
}

TEST_F(PackingRun, NoStatusLineUnlessStandardErrorIsATerminal) {
  write_file("store.txt", "3\n5\n2\n7\n4\n");
  std::istringstream in("7\n");
  std::ostringstream out;
  std::ostringstream err;
  Console console{in, out, err};
  rucksack(console, dir_, slow_search,
           {false, std::chrono::milliseconds(0), std::chrono::milliseconds(1)});
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str().find('\r'), std::string::npos);
}

}  // namespace
}  // namespace packing
