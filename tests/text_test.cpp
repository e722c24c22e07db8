// The text helpers: the "%d" / "%2d" formatter, the strict 32-bit number
// reader and the compile-time Windows-1251 conversion.
#include "text.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace packing {
namespace {

TEST(Format, WidensAndPadsLikePrintf) {
  struct Row {
    const char* what;  // the fault the row catches
    const char* pattern;
    std::int64_t value;
    const char* expected;
  };
  const Row rows[] = {
      {"a one-digit number is padded to two", "P[%2d]", 3, "P[ 3]"},
      {"a two-digit number is not padded", "P[%2d]", 10, "P[10]"},
      {"a wider number takes the room it needs", "=%2d", 120, "=120"},
      {"a negative one-digit number fills both characters", "=%2d", -2, "=-2"},
      {"%d is never padded", "N=  %d  ", 5, "N=  5  "},
      {"64-bit values print in full", "= %d", 6442450941, "= 6442450941"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(format(row.pattern, {row.value}), row.expected);
  }
  EXPECT_EQ(format("P[%2d] = %d\n", {4, 7}), "P[ 4] = 7\n") << "values are taken in order";
}

TEST(ParseInt32, AcceptsExactlyTheWholeNumbersOfTheRange) {
  EXPECT_EQ(parse_int32("42"), 42);
  EXPECT_EQ(parse_int32("+7"), 7) << "a plus sign is allowed";
  EXPECT_EQ(parse_int32("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(parse_int32("2147483647"), 2147483647);
  EXPECT_EQ(parse_int32("007"), 7);
  for (const char* bad :
       {"", "+", "-", "++1", "+-1", "5x", "1.5", "0x10", "2147483648", "-2147483649", " 5"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_int32(bad), std::nullopt);
  }
}

TEST(Cp1251, ConvertsCyrillicAndKeepsAscii) {
  constexpr auto text = to_cp1251(u8"Аяё Ё ъ=%d\n");
  EXPECT_EQ(text.view(), std::string_view("\xC0\xFF\xB8 \xA8 \xFA=%d\n"));
}

TEST(AskNumber, RepeatsThePromptUntilAnAcceptedNumber) {
  std::istringstream in("abc def\n3 9\n");
  std::ostringstream out;
  std::ostringstream err;
  Console console{in, out, err};
  const auto at_least_5 = [](std::int32_t v) { return v >= 5; };
  EXPECT_EQ(ask_number(console, "q = ", "capacity", at_least_5), 9);
  // "abc" discards the rest of its line; 3 is rejected silently.
  EXPECT_EQ(out.str(), "q = q = q = ");
  EXPECT_EQ(err.str(), "rucksack: capacity: \"abc\" is not a whole number, try again\n");
  EXPECT_THROW(ask_number(console, "q = ", "capacity", at_least_5), RunError) << "end of input";
}

}  // namespace
}  // namespace packing
