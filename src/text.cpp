// Text in and out: the "%d" / "%2d" formatter (every number the program
// shows goes through it, so console and report agree on widths) and number
// reading at a prompt.
#include "text.hpp"

#include <charconv>
#include <istream>
#include <limits>
#include <ostream>
#include <system_error>

namespace packing {

std::string format(std::string_view pattern, std::initializer_list<std::int64_t> values) {
  std::string out;
  out.reserve(pattern.size() + 8 * values.size());
  const auto* next = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool plain = pattern.substr(i, 2) == "%d";
    const bool padded = pattern.substr(i, 3) == "%2d";
    if ((!plain && !padded) || next == values.end()) {
      out += pattern[i];
      continue;
    }
    const std::string digits = std::to_string(*next++);
    if (padded && digits.size() < 2) out += ' ';
    out += digits;
    i += padded ? 2 : 1;
  }
  return out;
}

std::optional<std::int32_t> parse_int32(std::string_view token) {
  // from_chars takes a minus sign but no plus sign.
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    if (!token.empty() && token.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 24;
  std::string out = "\"";
  for (const char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      out += c;
      continue;
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4U];
    out += kHex[byte & 0xFU];
  }
  if (text.size() > kShown) out += "...";
  return out + "\"";
}

std::int32_t ask_number(Console& console, std::string_view prompt, std::string_view what,
                        const std::function<bool(std::int32_t)>& accept) {
  for (;;) {
    console.out << prompt << std::flush;
    std::string answer;
    if (!(console.in >> answer))
      throw RunError("end of input at the " + std::string(what) + " prompt");
    const std::optional<std::int32_t> value = parse_int32(answer);
    if (value && accept(*value)) return *value;
    if (!value) {
      console.err << "rucksack: " << what << ": " << quoted(answer)
                  << " is not a whole number, try again\n";
      console.in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
  }
}

}  // namespace packing
