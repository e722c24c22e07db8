// Bitsets over sums for the tables: a plain vector of words, shifted and
// merged in place, as every table over sums of the table path builds them;
// the hash that spreads sums and weights over bits and slots, and a filter
// of values, hashed or a bit each, that rules most out without a search.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "platform.hpp"

namespace packing::fast {

using Bits = std::vector<std::uint64_t>;

// Asks for the cache line of `at` ahead of its use. GCC 12 takes a function
// that does nothing but __builtin_prefetch for one without effects, and
// drops every call to it and to the functions that call nothing else: the
// filters were filled and asked with no prefetch at all. A volatile asm is
// an effect it keeps.
inline void prefetch_line(const void* at) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
#elif defined(__GNUC__)
  __builtin_prefetch(at);
#else
  static_cast<void>(at);
#endif
}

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

// bits |= from >> shift over `length` words; bits shifted below the first
// drop. Runs from the first word up, so from may be bits itself.
inline void or_shifted_down(std::uint64_t* bits, const std::uint64_t* from, std::size_t length,
                            std::size_t shift) {
  const std::size_t words = shift / 64;
  const std::size_t offset = shift % 64;
  if (words >= length) return;
  for (std::size_t i = 0; i + words < length; ++i) {
    std::uint64_t moved = from[i + words] >> offset;
    if (offset != 0 && i + words + 1 < length) moved |= from[i + words + 1] << (64 - offset);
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

// Allocates blocks of many megabytes on the boundaries of large pages and
// asks for large pages before they are first written; smaller ones as
// usual. The filters of group sums, read at random all over, wait far less
// for the translation of their addresses.
template <typename T>
struct LargePageAllocator {
  using value_type = T;
  static constexpr std::size_t kLargePage = std::size_t{1} << 21;
  static constexpr std::size_t kLargeBlock = std::size_t{4} << 21;

  LargePageAllocator() = default;
  template <typename U>
  explicit LargePageAllocator(const LargePageAllocator<U>& /*other*/) noexcept {}

  [[nodiscard]] T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlock) return std::allocator<T>().allocate(n);
    const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* block = ::operator new (rounded, std::align_val_t{kLargePage});
    advise_large_pages(block, rounded);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeBlock) {
      std::allocator<T>().deallocate(block, n);
      return;
    }
    ::operator delete (block, std::align_val_t{kLargePage});
  }
  // A word made without a value is left as it is: a filter whose filler
  // clears each stretch just before it writes there (see PresenceFilter)
  // spares a pass over memory far beyond the caches.
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) = default;
};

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

// The values of a set, about sixteen bits a value, small enough to stay in
// a near cache: a value sets two bits of one word, and a word lacking
// either says the value is not in the set. Most values asked for belong to
// no item or group where they spread widely, and the filter answers all
// but one in seventy of those at once, with one read. Values known to lie
// from least to most that are fewer than sixteen times the set's values
// take one bit each instead: less room, and no value let through that is
// not in the set.
class PresenceFilter {
 public:
  explicit PresenceFilter(std::size_t values = 0) : words_(hashed_words(values), 0) {}
  // How a range too wide for a bit each is laid out: hashed, each value's
  // word from its hash, or by range, each word taking the values of a
  // stretch of the range, two bits each from the hash. By range, a filler
  // that adds values in their order, a stretch of words at a time, writes
  // in the near caches, where hashed writes each wait for memory (the
  // filters of pair sums over 10^4 items up to 10^9 at 2^31 - 1: 19 ns a
  // sum to fill hashed on two processors, under 4 ns of processor time by
  // range); and values asked for close together read words close
  // together.
  enum class Layout { hashed, by_range };
  // The set of `values` values from least to most: none outside that range
  // may be added, and it holds none of them.
  PresenceFilter(std::size_t values, std::int64_t least, std::int64_t most,
                 Layout layout = Layout::hashed)
      : PresenceFilter(values, least, most, Uncleared{}, layout) {
    clear_words(0, words_.size());
  }
  // The same with its words left as they come: the caller clears every
  // one with clear_words() before adding to it or asking it. (A filter of
  // 2^30 sums takes 128 MB: cleared in parts on several threads, or
  // stretch by stretch on the thread that goes on to fill each, it waits
  // far less for its first writes to new memory.)
  struct Uncleared {};
  PresenceFilter(std::size_t values, std::int64_t least, std::int64_t most, Uncleared /*tag*/,
                 Layout layout = Layout::hashed)
      : least_(least),
        span_(static_cast<std::uint64_t>(most) - static_cast<std::uint64_t>(least)),
        direct_(most >= least && span_ < 64 * hashed_words(values)) {
    if (!direct_ && most >= least && layout == Layout::by_range) {
      // The fewest values a word such that the words are no more than
      // hashing would take.
      range_shift_ = 7;
      while ((span_ >> range_shift_) >= hashed_words(values)) ++range_shift_;
    }
    if (direct_)
      words_.resize(span_ / 64 + 1);
    else if (by_range())
      words_.resize((span_ >> range_shift_) + 1);
    else
      words_.resize(hashed_words(values));
  }
  [[nodiscard]] std::size_t words() const { return words_.size(); }
  // Clears the words from `first` up to `end`, or up to the last word.
  void clear_words(std::size_t first, std::size_t end) {
    end = std::min(end, words_.size());
    if (first < end)
      std::fill(words_.begin() + static_cast<std::ptrdiff_t>(first),
                words_.begin() + static_cast<std::ptrdiff_t>(end), 0);
  }
  void add(std::int64_t value) {
    const Place at = place(value);
    words_[at.word] |= at.bits;
  }
  // Adds many values at once: where the filter is far larger than the
  // caches, each word is asked for some values ahead of its turn, so that
  // the waits for memory overlap.
  void add(std::span<const std::int64_t> values) {
    add_ahead(values, [](std::uint64_t& word, std::uint64_t bits) { word |= bits; });
  }
  // The same from several threads at once, each with values of its own.
  void add_concurrently(std::span<const std::int64_t> values) {
    add_ahead(values, [](std::uint64_t& word, std::uint64_t bits) {
      std::atomic_ref<std::uint64_t>(word).fetch_or(bits, std::memory_order_relaxed);
    });
  }
  [[nodiscard]] bool may_hold(std::int64_t value) const {
    if (in_value_order() && offset(value) > span_) return false;
    const Place at = place(value);
    return (words_[at.word] & at.bits) == at.bits;
  }
  // Whether each value has a bit of its own: the filter then holds exactly
  // the values added.
  [[nodiscard]] bool exact() const { return direct_; }
  // Whether each word holds the values of a stretch of the range, exact
  // or by range: a filler that adds values in their order writes word
  // after word. How many values of the range a word takes.
  [[nodiscard]] bool in_value_order() const { return direct_ || by_range(); }
  [[nodiscard]] std::int64_t values_per_word() const {
    return direct_ ? 64 : std::int64_t{1} << range_shift_;
  }
  // The least value an exact filter holds a bit for: values 64 apart from
  // it on start words of their own.
  [[nodiscard]] std::int64_t least() const { return least_; }
  // Asks for the word a test of the value will read, so that a loop can
  // test one value while the words of the next ones are on their way.
  void prefetch(std::int64_t value) const {
    if (in_value_order() && offset(value) > span_) return;
    prefetch_line(&words_[place(value).word]);
  }

 private:
  [[nodiscard]] static std::size_t hashed_words(std::size_t values) {
    return std::bit_ceil(values / 4 + 1);
  }
  struct Place {
    std::size_t word;
    std::uint64_t bits;
  };
  // The word and the bits of a value: from its offset past least where
  // each value has a bit; else two bits from the hash's low bits, in the
  // word of the value's stretch of the range or the word from the hash's
  // high bits.
  [[nodiscard]] Place place(std::int64_t value) const {
    if (direct_) {
      const std::uint64_t at = offset(value);
      return {static_cast<std::size_t>(at / 64), std::uint64_t{1} << (at % 64)};
    }
    const std::uint64_t h = spread(value);
    const std::uint64_t bits =
        (std::uint64_t{1} << (h & 63U)) | (std::uint64_t{1} << ((h >> 6U) & 63U));
    if (by_range()) return {static_cast<std::size_t>(offset(value) >> range_shift_), bits};
    return {static_cast<std::size_t>(h >> 16U) & (words_.size() - 1), bits};
  }
  // A filter's hash: one multiply, its high bits folded onto the low, in
  // place of mixed(), whose five steps in a row every look and every fill
  // waited for (10^4 items up to 10^9 at 2 * max: 35.9 billion
  // instructions against 36.3 billion). Folded by 29 bits, a filter of a
  // million values lets one in 160 to 200 others through, random or
  // multiples of 1000 or of 2^10 or 2^16, as mixed() does one in 186;
  // folded by 32, one in 52 for the multiples of 2^10.
  [[nodiscard]] static std::uint64_t spread(std::int64_t value) {
    const std::uint64_t h = static_cast<std::uint64_t>(value) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29U);
  }
  [[nodiscard]] bool by_range() const { return range_shift_ != 0; }
  [[nodiscard]] std::uint64_t offset(std::int64_t value) const {
    return static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(least_);
  }
  // 64 values ahead: a fill of 2^26 values into 128 MB on one thread took
  // 0.50 s, against 0.87 s 16 ahead and 1.3 s with no prefetch (the
  // filter benchmark, medians of three).
  template <typename Set>
  void add_ahead(std::span<const std::int64_t> values, const Set& set) {
    constexpr std::size_t kAhead = 64;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i + kAhead < values.size()) prefetch(values[i + kAhead]);
      const Place at = place(values[i]);
      set(words_[at.word], at.bits);
    }
  }

  std::int64_t least_ = 0;
  std::uint64_t span_ = 0;  // most - least
  bool direct_ = false;
  unsigned range_shift_ = 0;  // log2 of the values a word takes by range; 0: not by range
  std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>> words_;
};

}  // namespace packing::fast
