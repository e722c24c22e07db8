// The item store: presence test, a single-pass loader that checks every
// token, and the random store generator, whose store takes the place of
// store.txt only when it is completely on disk.
#include "store.hpp"

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "file_placement.hpp"

namespace packing {
namespace {

// Loading runs one way: read_whole_file takes the bytes into one string, parse_store cuts it into
// tokens, and parse_weight turns each token into a number or throws with its line. No state is
// kept between calls, so a failed load hands back no partial list. Creating goes the other way:
// two answers from the console fix the range and the count, and a seeded generator supplies the
// lines of a PlacedFile, which is put in place after the last one.
std::string reason(int error) { return std::generic_category().message(error); }

// The range from tab to carriage return takes in the line feed too, so in a store with "\r\n" line
// ends no '\r' sticks to a weight.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only picks the message after parse_int32 has refused the token: 2147483648 is all digits and so
// out of range, while "+-5" keeps a '-' after its one sign is dropped and is no number.
bool looks_like_integer(std::string_view token) {
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) token.remove_prefix(1);
  return !token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  // On some platforms a directory opens like a file and fails only when read. The overload with ec
  // does not throw, so a missing path gives false here and is reported by the open below.
  if (std::filesystem::is_directory(path, ec))
    throw RunError(std::string(kStoreFileName) + ": is a directory, not a store of weights");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw RunError(std::string(kStoreFileName) + ": cannot open: " + reason(errno));
  std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw RunError(std::string(kStoreFileName) + ": cannot read: " + reason(errno));
  return content;
}

Weight parse_weight(std::string_view token, std::size_t line) {
  if (const std::optional<std::int32_t> value = parse_int32(token)) return *value;
  const char* fault =
      looks_like_integer(token) ? " is outside the signed 32-bit range" : " is not a whole number";
  throw RunError(std::string(kStoreFileName) + ":" + std::to_string(line) + ": " + quoted(token) +
                 fault);
}

}  // namespace

bool experiment(const std::filesystem::path& dir) {
  const std::ifstream file(dir / kStoreFileName);
  return !file.is_open();
}

std::vector<Weight> load_store(const std::filesystem::path& dir) {
  return parse_store(read_whole_file(dir / kStoreFileName));
}

std::vector<Weight> parse_store(std::string_view content) {
  std::vector<Weight> weights;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < content.size()) {
    if (is_space(content[i])) {
      // Only '\n' counts, and no token can contain one, so line is the line the next token stands
      // on.
      line += content[i] == '\n' ? 1 : 0;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < content.size() && !is_space(content[i])) ++i;
    weights.push_back(parse_weight(content.substr(start, i - start), line));
  }
  if (weights.empty()) throw RunError(std::string(kStoreFileName) + ": the store holds no weights");
  return weights;
}

void create(Console& console, const std::filesystem::path& dir, std::uint32_t seed) {
  // Zero is refused because the maximum becomes the divisor below; a negative maximum passes and
  // counts by its magnitude.
  const std::int32_t max =
      ask_number(console, "nput maximum weight of objekt:  max=", "maximum weight",
                 [](std::int32_t v) { return v != 0; });
  const std::int32_t n = ask_number(console, "input quantity of objekts:  n = ", "quantity",
                                    [](std::int32_t v) { return v >= 0; });

  // (r mod max) + 1 with r >= 0 lies in 1..|max|; the largest weight is kept
  // inside the 32-bit range even for max = -2^31.
  const std::int64_t magnitude = std::min<std::int64_t>(
      max < 0 ? -static_cast<std::int64_t>(max) : max, std::numeric_limits<std::int32_t>::max());
  std::mt19937 generator(seed);

  PlacedFile file(dir / kStoreFileName);
  for (std::int32_t i = 0; i < n; ++i) {
    // Widened to 64 bits so that adding 1 cannot overflow. With max = -10 the magnitude is 10, and
    // r = 27 gives 27 % 10 + 1 = 8.
    const auto r = static_cast<std::int64_t>(generator() >> 1U);  // like rand(): 0..2^31-1
    file.write(std::to_string(r % magnitude + 1) + '\n');
  }
  file.put_in_place();
}

std::uint32_t time_seed() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace packing
