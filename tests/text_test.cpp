// The text helpers: the "%d" / "%2d" formatter, the strict 32-bit number
// reader and the compile-time Windows-1251 conversion.
#include "text.hpp"

#include <gtest/gtest.h>

#include <limits>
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

// The fixed patterns are split when the program is built; each must write
// the bytes the formatter writes, appended to what is there.
template <FixedPattern Pattern, typename... Values>
std::string fixed(Values... values) {
  std::string out = "before|";
  format_to<Pattern>(out, values...);
  return out;
}

TEST(FixedFormat, WritesTheBytesOfTheFormatter) {
  constexpr auto kLead = to_cp1251(u8"В %d -й рюкзак ");
  // The edges of padding and of signs, and the widest values.
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const std::int64_t values[] = {0, 9, 10, 99, -1, -9, -10, kLeast, kMost};
  for (const std::int64_t v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(fixed<"P[%2d] + ">(v), "before|" + format("P[%2d] + ", {v}));
    EXPECT_EQ(fixed<"P[%2d]=%2d\n">(v, 5), "before|" + format("P[%2d]=%2d\n", {v, 5}));
    EXPECT_EQ(fixed<"P[%2d]=%2d\n">(5, v), "before|" + format("P[%2d]=%2d\n", {5, v}));
    EXPECT_EQ(fixed<"%d = %d">(v, 7), "before|" + format("%d = %d", {v, 7}))
        << "a conversion at the start, plain text between";
    EXPECT_EQ(fixed<"100% of %2d%">(v), "before|" + format("100% of %2d%", {v}))
        << "a % of its own is plain text";
    EXPECT_EQ(fixed<kLead>(v), "before|" + format(kLead.view(), {v})) << "a report text";
  }
  EXPECT_EQ(fixed<"no values">(), "before|no values");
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
