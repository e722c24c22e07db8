// Bitsets over sums for the tables: a plain vector of words, shifted and
// merged in place, as every table over sums of the table path builds them;
// the hash that spreads sums and weights over bits and slots, and a filter
// of hashed values that rules most values out without a search.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace packing::fast {

using Bits = std::vector<std::uint64_t>;

// bits |= from << shift over `length` words; bits past the end drop. Runs
// from the top word down, so from may be bits itself.
inline void or_shifted(std::uint64_t* bits, const std::uint64_t* from, std::size_t length,
                       std::size_t shift) {
  const std::size_t words = shift / 64;
  const std::size_t offset = shift % 64;
  if (words >= length) return;
  for (std::size_t i = length; i-- > words;) {
    std::uint64_t moved = from[i - words] << offset;
    if (offset != 0 && i > words) moved |= from[i - words - 1] >> (64 - offset);
    bits[i] |= moved;
  }
}

inline void or_shifted(Bits& bits, const Bits& from, std::size_t shift) {
  or_shifted(bits.data(), from.data(), bits.size(), shift);
}

[[nodiscard]] inline bool test_bit(const std::uint64_t* bits, std::size_t i) {
  return ((bits[i / 64] >> (i % 64)) & 1U) != 0;
}

[[nodiscard]] inline bool test_bit(const Bits& bits, std::size_t i) {
  return test_bit(bits.data(), i);
}

// Spreads the bits of a sum or weight evenly, so that its low bits index a
// filter or a hash table well even where the values share low bits.
[[nodiscard]] inline std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 30U;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27U;
  h *= 0x94D049BB133111EBULL;
  h ^= h >> 31U;
  return h;
}

// The values of a set, eight bits a value, small enough to stay in a near
// cache: a clear bit says a value is not in the set, a set bit that it may
// be. Most values asked for belong to no item or group where they spread
// widely, and the filter answers seven in eight of those at once.
class PresenceFilter {
 public:
  explicit PresenceFilter(std::size_t values = 0) : bits_(std::bit_ceil(values / 8 + 1), 0) {}
  void add(std::int64_t value) {
    const std::size_t bit = bit_of(value);
    bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  [[nodiscard]] bool may_hold(std::int64_t value) const { return test_bit(bits_, bit_of(value)); }

 private:
  [[nodiscard]] std::size_t bit_of(std::int64_t value) const {
    return static_cast<std::size_t>(mixed(static_cast<std::uint64_t>(value))) &
           (bits_.size() * 64 - 1);
  }
  Bits bits_;
};

}  // namespace packing::fast
