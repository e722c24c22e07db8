// Text in and out, shared by the store and the packer: the "%d" and "%2d"
// conversions of the program's fixed texts, a compile-time conversion of the
// report's Russian texts to Windows-1251, and reading numbers at a prompt.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace packing {

// Replaces each "%d" (plain decimal) and "%2d" (right-aligned in at least two
// characters) of pattern, left to right, with the next value.
std::string format(std::string_view pattern, std::initializer_list<std::int64_t> values);
// The same, appended to out.
void format_to(std::string& out, std::string_view pattern,
               std::initializer_list<std::int64_t> values);

// A text converted to Windows-1251 at compile time.
template <std::size_t Capacity>
struct Cp1251Text {
  std::array<char, Capacity> bytes{};
  std::size_t size = 0;

  [[nodiscard]] constexpr std::string_view view() const { return {bytes.data(), size}; }
};

// Converts UTF-8 text made of ASCII and the Cyrillic letters of Windows-1251
// (А..я, Ё, ё); any other character fails the build.
template <std::size_t N>
consteval Cp1251Text<N> to_cp1251(const char8_t (&utf8)[N]) {
  Cp1251Text<N> text;
  for (std::size_t i = 0; i + 1 < N;) {
    const auto lead = static_cast<unsigned>(utf8[i]);
    unsigned code = lead;
    if (lead >= 0x80) {
      if ((lead & 0xE0U) != 0xC0U || i + 2 >= N) throw std::invalid_argument("not a 2-byte letter");
      code = ((lead & 0x1FU) << 6U) | (static_cast<unsigned>(utf8[i + 1]) & 0x3FU);
      i += 2;
    } else {
      ++i;
    }
    unsigned byte = 0;
    if (code < 0x80)
      byte = code;
    else if (code >= 0x410 && code <= 0x44F)
      byte = code - 0x410 + 0xC0;
    else if (code == 0x401)
      byte = 0xA8;
    else if (code == 0x451)
      byte = 0xB8;
    else
      throw std::invalid_argument("no Windows-1251 byte for this character");
    text.bytes[text.size++] = static_cast<char>(static_cast<unsigned char>(byte));
  }
  return text;
}

// Writes value as "%d" does, or as "%2d" where padded, at `at`, which has
// room for kNumberRoom characters; returns the end of what it wrote.
inline constexpr std::size_t kNumberRoom = 21;  // a 64-bit value, its sign and a pad
char* put_number(char* at, std::int64_t value, bool padded);

// A pattern of the program's own texts split into its plain stretches and
// its "%d" / "%2d" conversions when the program is built: the lines
// written by the million (the listing, the rucksacks) are put together
// without a look at the pattern. (An item of a rucksack took 45 ns by the
// pattern read as it goes, 14 ns so; 5,000,000 items of weight 1 at q = 5
// took 1.34 s against 1.61 s, medians of five, the same bytes.)
template <std::size_t N>
struct FixedPattern {
  static constexpr std::size_t kMostValues = 4;
  std::array<char, N> text{};
  std::size_t values = 0;
  // Stretch j of plain text, [starts[j], ends[j]), comes before value j.
  std::array<std::size_t, kMostValues + 1> starts{};
  std::array<std::size_t, kMostValues + 1> ends{};
  std::array<bool, kMostValues> padded{};

  // NOLINTNEXTLINE(google-explicit-constructor): made from a literal in place
  consteval FixedPattern(const char (&pattern)[N]) { split({pattern, N - 1}); }
  // NOLINTNEXTLINE(google-explicit-constructor): made from a report text in place
  consteval FixedPattern(const Cp1251Text<N>& pattern) { split(pattern.view()); }

 private:
  consteval void split(std::string_view pattern) {
    std::copy(pattern.begin(), pattern.end(), text.begin());
    std::size_t i = 0;
    while (i < pattern.size()) {
      const std::string_view rest = pattern.substr(i);
      const bool pad = rest.starts_with("%2d");
      if (!pad && !rest.starts_with("%d")) {
        ++i;
        continue;
      }
      if (values == kMostValues) throw std::invalid_argument("too many conversions");
      ends[values] = i;
      padded[values] = pad;
      i += pad ? 3 : 2;
      starts[++values] = i;
    }
    ends[values] = pattern.size();
  }
};
template <std::size_t N>
FixedPattern(const Cp1251Text<N>&) -> FixedPattern<N>;

// The plain stretch J of a fixed pattern, written at `at`; returns its end.
// What the pattern holds is read into constants first: Clang 14 crashes
// generating code that reads the pattern object itself.
template <FixedPattern Pattern, std::size_t J>
char* put_plain(char* at) {
  static constexpr std::array<char, Pattern.text.size()> kText = Pattern.text;
  constexpr std::size_t kBegin = Pattern.starts[J];
  constexpr std::size_t kLength = Pattern.ends[J] - kBegin;
  return std::copy_n(kText.data() + kBegin, kLength, at);
}

// The plain stretch before value J, and the value.
template <FixedPattern Pattern, std::size_t J>
char* put_piece(char* at, std::int64_t value) {
  constexpr bool kPadded = Pattern.padded[J];
  return put_number(put_plain<Pattern, J>(at), value, kPadded);
}

// The line of a fixed pattern with its values, written at `at`.
template <FixedPattern Pattern, std::size_t... J>
char* put_line(char* at, const std::array<std::int64_t, sizeof...(J)>& values,
               std::index_sequence<J...> /*conversions*/) {
  ((at = put_piece<Pattern, J>(at, values[J])), ...);
  return put_plain<Pattern, sizeof...(J)>(at);
}

// The same as format_to(out, pattern, {values...}) for a fixed pattern.
template <FixedPattern Pattern, typename... Values>
void format_to(std::string& out, Values... values) {
  static_assert(sizeof...(Values) == Pattern.values, "one value a conversion");
  constexpr std::size_t kRoom = Pattern.ends[Pattern.values] + kNumberRoom * Pattern.values;
  std::array<char, kRoom> line;  // NOLINT(cppcoreguidelines-pro-type-member-init): written first
  char* end = put_line<Pattern>(line.data(), {static_cast<std::int64_t>(values)...},
                                std::index_sequence_for<Values...>{});
  out.append(line.data(), end);
}

// A failure that ends the run: the message goes to standard error and the
// program stops with status 1.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The keyboard and the screen of one run; errors and hints go to err.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// A whole number in the signed 32-bit range, written as by "%d": an optional
// sign and at least one digit, nothing else.
std::optional<std::int32_t> parse_int32(std::string_view token);

// Shows text quoted for a message, with unprintable bytes escaped and long
// texts cut short.
std::string quoted(std::string_view text);

// Shows prompt and reads one whole number, asking again with the same prompt
// while the answer is no number or accept rejects it. An answer that is not a
// number discards the rest of its line. End of input is a RunError naming what.
std::int32_t ask_number(Console& console, std::string_view prompt, std::string_view what,
                        const std::function<bool(std::int32_t)>& accept);

}  // namespace packing
