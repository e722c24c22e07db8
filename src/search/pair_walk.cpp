// The walk from both ends for the last two items: a step at a time where
// a pair is near, and eight or four weights from each end at a time in
// between, tested against each other at once where the processor has the
// vector instructions for it; a long walk runs as two at once.
#include "search/pair_walk.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define PACKING_PAIR_WALK_SSE2 1
#endif
// Eight weights a vector where the processor has AVX2, chosen at run time:
// the program is built for any x86-64.
#if defined(PACKING_PAIR_WALK_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define PACKING_PAIR_WALK_AVX2 1
#endif

namespace packing::fast {
namespace {

using Pair = std::pair<std::size_t, std::size_t>;

// One walk's state: its light end goes up from lo, its heavy end down from
// hi, and it is over once they meet or the light end reaches `end`.
struct Stretch {
  std::size_t lo = 0;
  std::size_t hi = 0;
  std::size_t end = SIZE_MAX;

  [[nodiscard]] bool live() const { return lo < hi && lo < end; }
};

// Steps the walk takes one weight at a time before it tries the stretches
// again: enough to reach any pair among the last eight weights tried.
constexpr std::size_t kSingleSteps = 8;

// Moves the light end up or the heavy end down by a stretch of `width`,
// by the sum of the stretches' inner edges, with no branch: which way the
// walk goes cannot be foreseen, and GCC 12 turns the plain comparisons
// into a jump (a walk over 40,000 weights up to 10^9, for sums with a pair
// or two each, took 0.82 times as long without the jump). lo and hi are
// the caller's locals, not references, so that they stay in registers.
template <std::size_t Width>
inline void advance(const Weight* weights, std::size_t& lo, std::size_t& hi, Sum s) {
  const Sum edge = Sum{weights[lo + Width - 1]} + weights[hi - (Width - 1)];
  lo += (static_cast<std::uint64_t>(edge - s) >> 63U) * Width;
  hi -= (static_cast<std::uint64_t>(s - edge) >> 63U) * Width;
}

#if defined(PACKING_PAIR_WALK_SSE2)
// Whether a weight of one four adds up to s with one of the other four
// (held as s less their weights): the partners turned by one, two and
// three places.
inline __m128i meets(__m128i light, __m128i partners) {
  __m128i met = _mm_cmpeq_epi32(light, partners);
  met = _mm_or_si128(met, _mm_cmpeq_epi32(light, _mm_shuffle_epi32(partners, 0x39)));
  met = _mm_or_si128(met, _mm_cmpeq_epi32(light, _mm_shuffle_epi32(partners, 0x4e)));
  return _mm_or_si128(met, _mm_cmpeq_epi32(light, _mm_shuffle_epi32(partners, 0x93)));
}

inline __m128i load(const Weight* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Moves lo up and hi down by 4 * Fours weights at a time while the ones
// from lo on and the ones up to hi are apart and no weight of the ones
// adds up to s with one of the others. A stretch passed this way pairs
// with nothing left: each of its weights needs a partner among the
// stretch at the other end, the only weights left heavy (or light)
// enough. Stops at stretches that hold a pair, for the steps one at a
// time.
template <std::size_t Fours>
void pass_by(const Weight* weights, std::size_t& lo, std::size_t& hi, Sum s, std::size_t end) {
  constexpr std::size_t kWidth = 4 * Fours;
  const __m128i sum = _mm_set1_epi32(static_cast<std::int32_t>(s));
  std::size_t l = lo;
  std::size_t h = hi;
  while (h - l >= 2 * kSingleSteps * Fours && l < end) {
    __m128i met = _mm_setzero_si128();
    for (std::size_t a = 0; a < Fours; ++a) {
      const __m128i light = load(weights + l + 4 * a);
      for (std::size_t b = 0; b < Fours; ++b)
        met = _mm_or_si128(met, meets(light, _mm_sub_epi32(sum, load(weights + h - 3 - 4 * b))));
    }
    if (_mm_movemask_epi8(met) != 0) break;
    // The heaviest of the light stretch against the lightest of the heavy
    // one: they do not add up to s (that pair was just tested), and the
    // stretch on the side that falls short pairs with nothing left.
    advance<kWidth>(weights, l, h, s);
  }
  lo = l;
  hi = h;
}
#endif

#if defined(PACKING_PAIR_WALK_AVX2)
// As meets() for eights: the partners turned within each half and with
// their halves swapped.
__attribute__((target("avx2"))) inline __m256i meets_eights(__m256i light, __m256i partners) {
  const __m256i swapped = _mm256_permute2x128_si256(partners, partners, 1);
  __m256i met = _mm256_cmpeq_epi32(light, partners);
  met = _mm256_or_si256(met, _mm256_cmpeq_epi32(light, _mm256_shuffle_epi32(partners, 0x39)));
  met = _mm256_or_si256(met, _mm256_cmpeq_epi32(light, _mm256_shuffle_epi32(partners, 0x4e)));
  met = _mm256_or_si256(met, _mm256_cmpeq_epi32(light, _mm256_shuffle_epi32(partners, 0x93)));
  met = _mm256_or_si256(met, _mm256_cmpeq_epi32(light, swapped));
  met = _mm256_or_si256(met, _mm256_cmpeq_epi32(light, _mm256_shuffle_epi32(swapped, 0x39)));
  met = _mm256_or_si256(met, _mm256_cmpeq_epi32(light, _mm256_shuffle_epi32(swapped, 0x4e)));
  return _mm256_or_si256(met, _mm256_cmpeq_epi32(light, _mm256_shuffle_epi32(swapped, 0x93)));
}

__attribute__((target("avx2"))) inline __m256i load_eight(const Weight* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Whether the eight weights from lo on and the eight up to hi hold a pair
// adding up to s.
__attribute__((target("avx2"))) inline bool eights_meet(const Weight* weights, std::size_t lo,
                                                        std::size_t hi, __m256i sum) {
  const __m256i met =
      meets_eights(load_eight(weights + lo), _mm256_sub_epi32(sum, load_eight(weights + hi - 7)));
  return _mm256_testz_si256(met, met) == 0;
}

constexpr std::size_t kEight = 8;

// pass_by() with eight weights from each end at a time.
__attribute__((target("avx2"))) void pass_by_eights(const Weight* weights, std::size_t& lo,
                                                    std::size_t& hi, Sum s, std::size_t end) {
  const __m256i sum = _mm256_set1_epi32(static_cast<std::int32_t>(s));
  std::size_t l = lo;
  std::size_t h = hi;
  while (h - l >= 4 * kEight && l < end && !eights_meet(weights, l, h, sum))
    advance<kEight>(weights, l, h, s);
  lo = l;
  hi = h;
}

// Two walks at once, each over stretches of its own, eight weights from
// each end at a time: a step of one walk waits for the weights at its
// edges, and the other walk's step fills that wait (the same 40,000
// weights: 0.75 times as long as one walk). Stops where either meets a
// stretch that holds a pair or runs short; the first stops as well once
// its light end reaches `end`.
__attribute__((target("avx2"))) void pass_two_by_eights(const Weight* weights, Stretch& first,
                                                        Stretch& second, Sum s) {
  const __m256i sum = _mm256_set1_epi32(static_cast<std::int32_t>(s));
  std::size_t l0 = first.lo;
  std::size_t h0 = first.hi;
  std::size_t l1 = second.lo;
  std::size_t h1 = second.hi;
  while (h0 - l0 >= 4 * kEight && l0 < first.end && h1 - l1 >= 4 * kEight) {
    if (eights_meet(weights, l0, h0, sum) || eights_meet(weights, l1, h1, sum)) break;
    advance<kEight>(weights, l0, h0, s);
    advance<kEight>(weights, l1, h1, s);
  }
  first.lo = l0;
  first.hi = h0;
  second.lo = l1;
  second.hi = h1;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("avx2"));
}();
#endif

// Eight weights from each end at a time, then four: each step waits for
// the weights at its edges, so that eight a step go about twice as far.
// With AVX2 the eights take half the comparisons.
void pass_stretches(const Weight* weights, Stretch& walk, Sum s) {
#if defined(PACKING_PAIR_WALK_SSE2)
#if defined(PACKING_PAIR_WALK_AVX2)
  if (kHasAvx2)
    pass_by_eights(weights, walk.lo, walk.hi, s, walk.end);
  else
    pass_by<2>(weights, walk.lo, walk.hi, s, walk.end);
#else
  pass_by<2>(weights, walk.lo, walk.hi, s, walk.end);
#endif
  pass_by<1>(weights, walk.lo, walk.hi, s, walk.end);
#else
  static_cast<void>(weights);
  static_cast<void>(walk);
  static_cast<void>(s);
#endif
}

// Whether two walks at once may run: where the processor has AVX2. A walk
// is split only where it is long enough to pay for the two searches by
// weight that split it.
[[nodiscard]] bool walks_two_at_once() {
#if defined(PACKING_PAIR_WALK_AVX2)
  return kHasAvx2;
#else
  return false;
#endif
}
constexpr std::size_t kLeastSplitWalk = 1024;

template <typename Usable>
std::size_t first_usable(std::size_t e, std::size_t end, const Usable& usable) {
  while (e < end && !usable(e)) ++e;
  return e;
}

void offer(std::optional<Pair>& best, std::size_t a, std::size_t b) {
  const Pair pair{std::min(a, b), std::max(a, b)};
  if (!best || pair < *best) best = pair;
}

// Up to kSingleSteps steps of a walk one weight at a time, offering the
// first usable pair of each pair of weights that adds up to s; true where
// that pair starts at the search's first position, which no other beats.
template <typename Usable>
bool step_singly(std::span<const Weight> sorted, std::span<const std::uint32_t> positions,
                 Stretch& walk, Sum s, std::size_t from, const Usable& usable,
                 std::optional<Pair>& best) {
  for (std::size_t step = 0; step < kSingleSteps && walk.live(); ++step) {
    const Sum pair = Sum{sorted[walk.lo]} + sorted[walk.hi];
    if (pair != s) {
      walk.lo += pair < s ? 1U : 0U;
      walk.hi -= pair > s ? 1U : 0U;
      continue;
    }
    const Weight light = sorted[walk.lo];
    const Weight heavy = sorted[walk.hi];
    if (light == heavy) {  // one weight, half of s, from lo to hi
      const std::size_t a = first_usable(walk.lo, walk.hi + 1, usable);
      const std::size_t b = first_usable(a + 1, walk.hi + 1, usable);
      if (b <= walk.hi) offer(best, positions[a], positions[b]);
      walk.lo = walk.hi;
      return false;
    }
    std::size_t light_end = walk.lo;
    while (sorted[light_end] == light) ++light_end;
    std::size_t heavy_begin = walk.hi;
    while (sorted[heavy_begin - 1] == heavy) --heavy_begin;
    // The first usable item of each weight: of equal weights the one in
    // front is listed first.
    const std::size_t a = first_usable(walk.lo, light_end, usable);
    const std::size_t b = first_usable(heavy_begin, walk.hi + 1, usable);
    if (a < light_end && b <= walk.hi) {
      offer(best, positions[a], positions[b]);
      if (best->first == from) return true;
    }
    walk.lo = light_end;
    walk.hi = heavy_begin - 1;
  }
  return false;
}

// How many of the weights, lightest first, weigh w or less.
std::size_t count_at_most(std::span<const Weight> sorted, Sum w) {
  if (w < INT32_MIN) return 0;
  if (w >= INT32_MAX) return sorted.size();
  return static_cast<std::size_t>(
      std::upper_bound(sorted.begin(), sorted.end(), static_cast<Weight>(w)) - sorted.begin());
}

// Splits the walk of walks[0] in two of about equal length, where it is
// long: the first keeps the light weights up to a bound x, with their
// partners; the second walks from the lightest weight above x to the
// heaviest weight that may pair with it. Every pair adding up to s has
// its lighter item on one side of x, and the heavier then lies in that
// walk's stretch. False where the walk stays whole.
bool split(std::span<const Weight> sorted, std::array<Stretch, 2>& walks, Sum s) {
  Stretch& whole = walks[0];
  // Where no weight is light enough to pair, lo lies past hi.
  if (!whole.live() || whole.hi - whole.lo < kLeastSplitWalk) return false;
  // Weights spread evenly: the first walk goes over the light ones up to
  // x and the heavy ones from s - x on, the second over those in between.
  const Sum x = (2 * s + sorted[whole.lo] - sorted[whole.hi]) / 4;
  const std::size_t middle = count_at_most(sorted, x);
  if (middle <= whole.lo || middle >= whole.hi) return false;
  const std::size_t top = count_at_most(sorted, s - sorted[middle]);
  if (top <= middle + 1) return false;
  walks[1] = Stretch{middle, std::min(top - 1, whole.hi)};
  whole.end = middle;
  return true;
}

}  // namespace

PairWalk::PairWalk(std::span<const Weight> weights, std::span<const std::size_t> by_weight,
                   std::size_t top)
    : top_(top) {
  for (const std::size_t p : by_weight) {
    if (weights[p] == 0 || p < top) continue;
    weights_.push_back(weights[p]);
    positions_.push_back(static_cast<std::uint32_t>(p));
  }
}

std::optional<Pair> PairWalk::first(Sum s, std::size_t from, std::span<const Weight> weights,
                                    std::size_t& walked, Weight lightest, Weight heaviest) const {
  std::optional<Pair> best;
  walked = 0;
  if (weights_.size() < 2) return best;
  // No item heavier than s less the lightest one is in a pair, nor heavier
  // than the heaviest, and none lighter than s less the heaviest of those
  // left.
  const std::size_t end =
      at_most(std::min(s - std::max(Sum{lightest}, Sum{weights_.front()}), Sum{heaviest}));
  if (end < 2) return best;
  const std::size_t lo = at_most(s - weights_[end - 1] - 1);
  walked = end - std::min(lo, end);
  // Four at a time needs s and every partner s - w as 32-bit weights.
  const bool by_fours = INT32_MIN <= s && s <= INT32_MAX && s - weights_[end - 1] >= INT32_MIN &&
                        s - weights_.front() <= INT32_MAX;
  std::array<Stretch, 2> walks{Stretch{lo, end - 1}};
  [[maybe_unused]] const bool two = by_fours && walks_two_at_once() && split(weights_, walks, s);
  const auto usable = [&](std::size_t e) {
    return positions_[e] >= from && weights[positions_[e]] != 0;
  };
  for (;;) {
    const bool live = walks[0].live();
    if (!live && !walks[1].live()) return best;
#if defined(PACKING_PAIR_WALK_AVX2)
    if (two && live && walks[1].live()) pass_two_by_eights(weights_.data(), walks[0], walks[1], s);
#endif
    for (Stretch& walk : walks) {
      if (!walk.live()) continue;
      if (by_fours) pass_stretches(weights_.data(), walk, s);
      if (step_singly(weights_, positions_, walk, s, from, usable, best)) return best;
    }
  }
}

std::size_t PairWalk::at_most(Sum w) const { return count_at_most(weights_, w); }

}  // namespace packing::fast
