// The command line: which argument lists run the dialogue, which are
// answered at once, and what goes to which stream with which status.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace packing {
namespace {

// The tests call answer_command_line with string streams in place of the real ones, so no process
// is started. The table compares the status and both streams for each argument list, so a text
// sent to the wrong stream fails as well. The other two tests look at the usage text on its own
// and at an output that refuses every write.
TEST(CommandLine, AnswersEveryArgumentListButTheEmptyOne) {
  const std::string hint = "Usage: rucksack [--help | --version]\n";
  struct Row {
    const char* what;  // the fault the row catches
    std::vector<const char*> args;
    // Empty means that nothing was answered and the dialogue is to run, which differs from status
    // 0, where the answer has been given and the run is over.
    std::optional<int> status;
    std::string out;
    std::string err;
  };
  // The lists leave out the program's own name, so an empty one stands for a bare start.
  const std::vector<Row> rows = {
      {"no arguments run the dialogue, silently", {}, std::nullopt, "", ""},
      {"--help prints the usage on standard output", {"--help"}, 0, std::string(usage_text()), ""},
      {"--version prints the project's version",
       {"--version"},
       0,
       "rucksack " RUCKSACK_VERSION "\n",
       ""},
      {"an unknown option is named, with the hint",
       {"--verbose"},
       2,
       "",
       "rucksack: unknown option \"--verbose\"\n" + hint},
      {"a single dash is an unknown option",
       {"-"},
       2,
       "",
       "rucksack: unknown option \"-\"\n" + hint},
      {"options are not abbreviated",
       {"--he"},
       2,
       "",
       "rucksack: unknown option \"--he\"\n" + hint},
      {"the program takes no file names",
       {"store.txt"},
       2,
       "",
       "rucksack: unexpected argument \"store.txt\"\n" + hint},
      {"nothing may follow --help",
       {"--help", "now"},
       2,
       "",
       "rucksack: unexpected argument \"now\" after --help\n" + hint},
      {"two options are one too many",
       {"--version", "--help"},
       2,
       "",
       "rucksack: unexpected argument \"--help\" after --version\n" + hint},
      {"an argument's odd bytes are shown escaped",
       {"\x1b[2J"},
       2,
       "",
       "rucksack: unexpected argument \"\\x1b[2J\"\n" + hint},
  };
  for (const Row& row : rows) {
    // A failed EXPECT does not stop the loop, so the trace is what tells which row it came from.
    SCOPED_TRACE(row.what);
    // New streams for each row keep one row's text out of the next comparison.
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(answer_command_line(row.args, out, err), row.status);
    EXPECT_EQ(out.str(), row.out);
    EXPECT_EQ(err.str(), row.err);
  }
}

TEST(CommandLine, TheUsageNamesWhatAUserNeeds) {
  const std::string_view usage = usage_text();
  for (const char* needed : {"store.txt", "comb.txt", "--help", "--version", "capacity",
                             "Exit status", "man rucksack"}) {
    SCOPED_TRACE(needed);
    EXPECT_NE(usage.find(needed), std::string_view::npos);
  }
  std::size_t start = 0;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    // The newline at end is not counted: a line of 79 characters passes and one of 80 fails.
    EXPECT_LE(end - start, 79U) << "fits a terminal of 80 columns: "
                                << usage.substr(start, end - start);
    start = end + 1;
  }
}

TEST(CommandLine, AStandardOutputThatCannotBeWrittenIsAFailure) {
  // A stream without a buffer is bad from the start, so each write to it fails without needing a
  // full disk or a closed descriptor.
  std::ostream broken(nullptr);
  std::ostringstream err;
  const std::vector<const char*> args = {"--version"};
  // The arguments are valid, yet the status is 1: a failed write is told apart from both success,
  // 0, and a wrong argument, 2.
  EXPECT_EQ(answer_command_line(args, broken, err), 1);
  EXPECT_EQ(err.str(), "rucksack: standard output: cannot write\n");
}

}  // namespace
}  // namespace packing
