// Text in and out, shared by the store and the packer: the "%d" and "%2d"
// conversions of the program's fixed texts, a compile-time conversion of the
// report's Russian texts to Windows-1251, and reading numbers at a prompt.
#pragma once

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
