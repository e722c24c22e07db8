// The item store: white space tolerant loading, the faults a store can
// hold, the presence test and the random store generator.
#include "store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "test_support.hpp"

namespace packing {
namespace {

using StoreTest = testing::TempDirTest;

// Each row overwrites the same store.txt, since write_file truncates, so no row sees the weights
// of the one before. The bytes are written in binary mode, which keeps "\r\n" and "\n" distinct on
// every platform.
TEST_F(StoreTest, LoadsEveryLayoutOfWhiteSpace) {
  struct Row {
    const char* what;  // the fault the row catches
    const char* content;
    std::vector<Weight> weights;
  };
  // The lowest weight is spelled -2147483647 - 1 because the minus applies after the literal, and
  // 2147483648 does not fit a 32-bit int.
  const std::vector<Row> rows = {
      {"one weight per line", "3\n5\n2\n", {3, 5, 2}},
      {"no line end after the last weight", "3\n5\n2", {3, 5, 2}},
      {"carriage-return line ends", "3\r\n5\r\n2\r\n", {3, 5, 2}},
      {"blank lines anywhere and white space first", "\n \n3\n\n\n5\n2\n\n", {3, 5, 2}},
      {"several weights on a line, tabs and spaces", "3 5\t 2  \n", {3, 5, 2}},
      {"a plus sign, zero and negatives load as they stand", "+4\n0\n-2\n", {4, 0, -2}},
      {"the ends of the 32-bit range", "2147483647\n-2147483648\n", {2147483647, -2147483647 - 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_file("store.txt", row.content);
    EXPECT_EQ(load_store(dir_), row.weights);
  }
}

TEST_F(StoreTest, RejectsStoresThatAreNotListsOfWholeNumbers) {
  struct Row {
    const char* what;  // the fault the row catches
    // A std::string rather than a const char*, because the binary row contains a zero byte that
    // would end a C string; its explicit length 5 counts 7, the line end and three raw bytes.
    std::string content;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"a stray character after a number", "3\n5x\n", "store.txt:2: \"5x\" is not a whole number"},
      {"a word", "3\nfive\n", "store.txt:2: \"five\" is not a whole number"},
      {"a decimal point", "1.5\n", "store.txt:1: \"1.5\" is not a whole number"},
      {"hexadecimal", "\n\n0x10\n", "store.txt:3: \"0x10\" is not a whole number"},
      {"a lone sign", "4 -\n", "store.txt:1: \"-\" is not a whole number"},
      {"binary bytes are shown escaped", std::string("7\n\x01\0\xff", 5),
       "store.txt:2: \"\\x01\\x00\\xff\" is not a whole number"},
      {"a number above the 32-bit range", "2147483648\n",
       "store.txt:1: \"2147483648\" is outside the signed 32-bit range"},
      {"a number below the 32-bit range", "1\n-2147483649\n",
       "store.txt:2: \"-2147483649\" is outside the signed 32-bit range"},
      {"an empty store", "", "store.txt: the store holds no weights"},
      {"a store of white space only", " \n\r\n\t", "store.txt: the store holds no weights"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_file("store.txt", row.content);
    try {
      load_store(dir_);
      // Reached only when load_store returns. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "loaded";
    } catch (const RunError& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
  }
}

TEST_F(StoreTest, ReportsAStoreThatCannotBeRead) {
  EXPECT_THROW(load_store(dir_), RunError) << "missing";
  // On POSIX systems a directory can often be opened for reading and fails only at the first read,
  // so this case needs more than a check that the open succeeded.
  std::filesystem::create_directory(dir_ / "store.txt");
  EXPECT_THROW(load_store(dir_), RunError) << "a directory";
}

// The result is true while the store is missing and false once it exists. Content does not matter
// here, whereas load_store rejects the same empty file.
TEST_F(StoreTest, ExperimentTellsWhetherTheStoreCanBeOpened) {
  EXPECT_TRUE(experiment(dir_));
  write_file("store.txt", "");
  EXPECT_FALSE(experiment(dir_)) << "an empty store is still a store";
}

struct Generated {
  std::string prompts;
  std::vector<Weight> weights;
};

// Runs the generator on scripted answers and reads its file back through load_store, so every
// caller also checks that the two agree on the format. A quantity of zero cannot go through here,
// because load_store throws on an empty store.
Generated generate(const std::filesystem::path& dir, const std::string& keyboard,
                   std::uint32_t seed) {
  std::istringstream in(keyboard);
  std::ostringstream out;
  std::ostringstream err;
  Console console{in, out, err};
  create(console, dir, seed);
  return {out.str(), load_store(dir)};
}

TEST_F(StoreTest, GeneratorWritesQuantityWeightsWithinTheMaximum) {
  const Generated store = generate(dir_, "9\n500\n", 1234);
  EXPECT_EQ(store.prompts, "nput maximum weight of objekt:  max=input quantity of objekts:  n = ");
  // Fatal on purpose: with no weights, the dereferences below would read past the end of an empty
  // vector.
  ASSERT_EQ(store.weights.size(), 500U);
  // With 500 draws from 1 to 9 both ends are expected to turn up, and the fixed seed makes the
  // outcome the same on each run. A range starting at 0 or stopping at 8 would show here.
  EXPECT_EQ(*std::min_element(store.weights.begin(), store.weights.end()), 1);
  EXPECT_EQ(*std::max_element(store.weights.begin(), store.weights.end()), 9);
  EXPECT_EQ(names(), std::set<std::string>{"store.txt"}) << "no temporary file is left";
}

TEST_F(StoreTest, GeneratorIsRepeatableForTheSameSeed) {
  const std::vector<Weight> first = generate(dir_, "1000 50", 7).weights;
  // The second run writes over the store of the first, so this also covers replacing an existing
  // store. The answers share one line, separated by a blank.
  EXPECT_EQ(generate(dir_, "1000 50", 7).weights, first);
  EXPECT_NE(generate(dir_, "1000 50", 8).weights, first);
}

TEST_F(StoreTest, GeneratorTakesTheMagnitudeOfANegativeMaximum) {
  const std::vector<Weight> weights = generate(dir_, "-3\n300\n", 99).weights;
  EXPECT_EQ(*std::min_element(weights.begin(), weights.end()), 1);
  EXPECT_EQ(*std::max_element(weights.begin(), weights.end()), 3);
  // The magnitude 2147483648 is one more than a signed 32-bit integer can hold, so negating in 32
  // bits would overflow. A bound that stayed negative would give weights below 1.
  const std::vector<Weight> extreme = generate(dir_, "-2147483648\n200\n", 5).weights;
  EXPECT_GE(*std::min_element(extreme.begin(), extreme.end()), 1) << "no 32-bit overflow";
}

TEST_F(StoreTest, GeneratorAsksAgainForAnImpossibleAnswer) {
  // 0 and x are refused as maximum and 10 is taken, then -1 and 2.5 are refused as quantity and 3
  // is taken. That makes three prompts of each kind, and a refused quantity does not bring back
  // the first question.
  std::istringstream in("0\nx\n10\n-1\n2.5\n3\n");
  std::ostringstream out;
  std::ostringstream err;
  Console console{in, out, err};
  create(console, dir_, 1);
  EXPECT_EQ(out.str(),
            "nput maximum weight of objekt:  max=nput maximum weight of objekt:  max="
            "nput maximum weight of objekt:  max=input quantity of objekts:  n = "
            "input quantity of objekts:  n = input quantity of objekts:  n = ");
  EXPECT_EQ(load_store(dir_).size(), 3U);
}

// Zero is an accepted quantity, unlike a maximum of zero. The file is read as raw bytes because
// load_store would throw on it.
TEST_F(StoreTest, GeneratorWritesAnEmptyStoreForQuantityZero) {
  std::istringstream in("10 0");
  std::ostringstream sink;
  Console console{in, sink, sink};
  create(console, dir_, 1);
  EXPECT_TRUE(exists("store.txt"));
  EXPECT_EQ(read_file("store.txt"), "");
}

TEST_F(StoreTest, GeneratorLeavesNoStoreWhenItCannotWrite) {
  std::filesystem::create_directory(dir_ / "store.txt");  // no file can take its place
  std::istringstream in("10 5");
  std::ostringstream sink;
  Console console{in, sink, sink};
  try {
    create(console, dir_, 1);
    ADD_FAILURE() << "written";
  } catch (const RunError& error) {
    EXPECT_STREQ(error.what(), "store.txt: cannot create: it is a directory");
  }
  // Nothing may have been moved into the directory either, which the listing of dir_ below would
  // not reveal.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "store.txt"));
  EXPECT_EQ(names(), std::set<std::string>{"store.txt"}) << "no temporary file is left";
}

TEST_F(StoreTest, GeneratorWritesNothingAtEndOfInput) {
  // The input ends before the first answer, right after its digits, and after a trailing blank. In
  // the last two cases the quantity is what is missing, so a maximum alone must not create a
  // store.
  for (const char* keyboard : {"", "10", "10 "}) {
    SCOPED_TRACE(keyboard);
    std::istringstream in(keyboard);
    std::ostringstream sink;
    Console console{in, sink, sink};
    EXPECT_THROW(create(console, dir_, 1), RunError);
    EXPECT_FALSE(exists("store.txt"));
  }
}

}  // namespace
}  // namespace packing
