// The status line of a long search: what it shows and when, that it is
// cleared before a console write and at the end, and that its thread never
// outlives the search or keeps it waiting.
#include "progress.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.hpp"

namespace packing {
namespace {

using namespace std::chrono_literals;

constexpr ProgressOptions kAtOnce{true, 0ms, 1ms};

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

// Waits until the line has been drawn at least `draws` times in all and
// returns what the stream holds; read while the line is held, so the
// drawing thread is not writing meanwhile.
std::string wait_for_draws(SearchProgress& progress, const std::ostringstream& stream,
                           std::size_t draws) {
  for (int tries = 0; tries < 10000; ++tries) {
    {
      const auto held = progress.hold_line();
      if (count(stream.str(), "searching:") >= draws) return stream.str();
    }
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "the line was not drawn " << draws << " times";
  return stream.str();
}

TEST(SearchProgress, ShowsTargetRucksacksAndItemsLeft) {
  std::ostringstream err;
  SearchProgress progress(err, kAtOnce, 9, 40);
  EXPECT_NE(
      wait_for_draws(progress, err, 1).find("searching: target 40, rucksacks 0, items left 9, "),
      std::string::npos)
      << "the first target is q";
  note_target(17);
  progress.count_rucksack(2);
  progress.count_rucksack(3);
  const std::size_t drawn = count(err.str(), "searching:");
  const std::string shown = wait_for_draws(progress, err, drawn + 1);
  EXPECT_NE(shown.find("searching: target 17, rucksacks 2, items left 4, 0 s"), std::string::npos)
      << shown;
}

TEST(SearchProgress, TheLineIsGoneBeforeEveryConsoleWriteAndAtTheEnd) {
  // One stream for console and status line, as on a terminal.
  std::ostringstream terminal;
  {
    SearchProgress progress(terminal, kAtOnce, 5, 7);
    wait_for_draws(progress, terminal, 1);
    {
      const auto held = progress.hold_line();
      terminal << "Rucksackk  1\nP[ 4] = 7\n";
    }
    wait_for_draws(progress, terminal, count(terminal.str(), "searching:") + 1);
    {
      const auto held = progress.hold_line();
      terminal << "Rucksackk  2\nP[ 1] + P[ 5] = 7\n";
    }
    wait_for_draws(progress, terminal, count(terminal.str(), "searching:") + 1);
  }
  EXPECT_EQ(testing::screen(terminal.str()),
            "Rucksackk  1\nP[ 4] = 7\nRucksackk  2\nP[ 1] + P[ 5] = 7\n");
  EXPECT_GE(count(terminal.str(), "searching:"), 3U);
  EXPECT_EQ(progress_line_width(), 0U) << "an interrupt now has nothing to blank";
}

TEST(SearchProgress, AShorterLineCoversALongerOne) {
  std::ostringstream terminal;
  {
    SearchProgress progress(terminal, kAtOnce, 1000000, 1000000000);
    // No console write, so nothing clears the line between the drawings;
    // the thread draws every millisecond.
    std::this_thread::sleep_for(200ms);
    note_target(5);
    for (int i = 0; i < 999999; ++i) progress.count_rucksack(1);
    std::this_thread::sleep_for(200ms);
  }
  const std::string bytes = terminal.str();
  const std::size_t last_draw = bytes.rfind("\rsearching: target 5,");
  ASSERT_NE(last_draw, std::string::npos) << bytes.substr(0, 200);
  ASSERT_NE(bytes.find("target 1000000000"), std::string::npos);
  const std::string before_the_end = bytes.substr(0, bytes.find('\r', last_draw + 1));
  EXPECT_EQ(testing::screen(before_the_end),
            "searching: target 5, rucksacks 999999, items left 1, 0 s")
      << "nothing of the longer line shows";
  EXPECT_EQ(testing::screen(bytes), "") << "cleared at the end";
}

TEST(SearchProgress, WritesNothingUnlessShown) {
  std::ostringstream err;
  {
    SearchProgress progress(err, {false, 0ms, 1ms}, 5, 7);
    progress.count_rucksack(1);
    std::this_thread::sleep_for(50ms);
    const auto held = progress.hold_line();
  }
  EXPECT_EQ(err.str(), "");
}

TEST(SearchProgress, AFastSearchShowsNothingAndIsNotKeptWaiting) {
  std::ostringstream err;
  {
    // A thread that slept through its delay would hold the end of this
    // test for an hour, far beyond the test's timeout.
    const SearchProgress progress(err, {true, 1h, 1ms}, 5, 7);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace packing
