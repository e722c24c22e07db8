// Text in and out: the "%d" / "%2d" formatter (every number the program
// shows goes through it, so console and report agree on widths) and number
// reading at a prompt.
#include "text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <istream>
#include <limits>
#include <ostream>
#include <system_error>

namespace packing {

std::string format(std::string_view pattern, std::initializer_list<std::int64_t> values) {
  std::string out;
  format_to(out, pattern, values);
  return out;
}

char* put_number(char* at, std::int64_t value, bool padded) {
  // Only a single digit without a sign is narrower than two characters.
  if (padded && value >= 0 && value < 10) *at++ = ' ';
  return std::to_chars(at, at + kNumberRoom - 1, value).ptr;
}

namespace {

// Writes pattern with its conversions replaced into at, which has room for
// the pattern and kNumberRoom per value; returns the end of what it wrote.
char* format_into(char* at, std::string_view pattern, std::initializer_list<std::int64_t> values) {
  const auto* next = values.begin();
  const char* const end = pattern.data() + pattern.size();
  for (const char* p = pattern.data(); p < end; ++p) {
    const bool plain = *p == '%' && end - p >= 2 && p[1] == 'd';
    const bool padded = *p == '%' && end - p >= 3 && p[1] == '2' && p[2] == 'd';
    if ((!plain && !padded) || next == values.end()) {
      *at++ = *p;
      continue;
    }
    at = put_number(at, *next++, padded);
    p += padded ? 2 : 1;
  }
  return at;
}

}  // namespace

void format_to(std::string& out, std::string_view pattern,
               std::initializer_list<std::int64_t> values) {
  // Large reports format millions of lines: a line is put together on the
  // stack and appended at once.
  const std::size_t room = pattern.size() + kNumberRoom * values.size();
  std::array<char, 256>
      line;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  if (room <= line.size()) {
    out.append(line.data(), format_into(line.data(), pattern, values));
    return;
  }
  const std::size_t size = out.size();
  out.resize(size + room);
  char* end = format_into(out.data() + size, pattern, values);
  out.resize(static_cast<std::size_t>(end - out.data()));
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
