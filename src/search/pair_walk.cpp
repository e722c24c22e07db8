// The walk from both ends for the last two items: a step at a time where
// a pair is near, and eight or four weights from each end at a time in
// between, tested against each other at once where the processor has the
// vector instructions for it.
#include "search/pair_walk.hpp"

#include <algorithm>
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

// Steps the walk takes one weight at a time before it tries the stretches
// again: enough to reach any pair among the last eight weights tried.
constexpr std::size_t kSingleSteps = 8;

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
void pass_by(const Weight* weights, std::size_t& lo, std::size_t& hi, Sum s) {
  constexpr std::size_t kWidth = 4 * Fours;
  const __m128i sum = _mm_set1_epi32(static_cast<std::int32_t>(s));
  while (hi - lo >= 2 * kSingleSteps * Fours) {
    __m128i met = _mm_setzero_si128();
    for (std::size_t a = 0; a < Fours; ++a) {
      const __m128i light = load(weights + lo + 4 * a);
      for (std::size_t b = 0; b < Fours; ++b)
        met = _mm_or_si128(met, meets(light, _mm_sub_epi32(sum, load(weights + hi - 3 - 4 * b))));
    }
    if (_mm_movemask_epi8(met) != 0) return;
    // The heaviest of the light stretch against the lightest of the heavy
    // one: they do not add up to s (that pair was just tested), and the
    // stretch on the side that falls short pairs with nothing left.
    const Sum edge = Sum{weights[lo + kWidth - 1]} + weights[hi - (kWidth - 1)];
    lo += edge < s ? kWidth : 0U;
    hi -= edge > s ? kWidth : 0U;
  }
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

// pass_by() with 8 * Eights weights from each end at a time.
template <std::size_t Eights>
__attribute__((target("avx2"))) void pass_by_eights(const Weight* weights, std::size_t& lo,
                                                    std::size_t& hi, Sum s) {
  constexpr std::size_t kWidth = 8 * Eights;
  const __m256i sum = _mm256_set1_epi32(static_cast<std::int32_t>(s));
  while (hi - lo >= 4 * kWidth) {
    __m256i met = _mm256_setzero_si256();
    for (std::size_t a = 0; a < Eights; ++a) {
      const __m256i light = load_eight(weights + lo + 8 * a);
      for (std::size_t b = 0; b < Eights; ++b)
        met = _mm256_or_si256(
            met, meets_eights(light, _mm256_sub_epi32(sum, load_eight(weights + hi - 7 - 8 * b))));
    }
    if (_mm256_testz_si256(met, met) == 0) return;
    const Sum edge = Sum{weights[lo + kWidth - 1]} + weights[hi - (kWidth - 1)];
    lo += edge < s ? kWidth : 0U;
    hi -= edge > s ? kWidth : 0U;
  }
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("avx2"));
}();
#endif

// Eight weights from each end at a time, then four: each step waits for
// the weights at its edges, so that eight a step go about twice as far.
// With AVX2 the eights take half the comparisons.
void pass_stretches(const Weight* weights, std::size_t& lo, std::size_t& hi, Sum s) {
#if defined(PACKING_PAIR_WALK_SSE2)
#if defined(PACKING_PAIR_WALK_AVX2)
  if (kHasAvx2)
    pass_by_eights<1>(weights, lo, hi, s);
  else
    pass_by<2>(weights, lo, hi, s);
#else
  pass_by<2>(weights, lo, hi, s);
#endif
  pass_by<1>(weights, lo, hi, s);
#else
  static_cast<void>(weights);
  static_cast<void>(lo);
  static_cast<void>(hi);
  static_cast<void>(s);
#endif
}

template <typename Usable>
std::size_t first_usable(std::size_t e, std::size_t end, const Usable& usable) {
  while (e < end && !usable(e)) ++e;
  return e;
}

void offer(std::optional<Pair>& best, std::size_t a, std::size_t b) {
  const Pair pair{std::min(a, b), std::max(a, b)};
  if (!best || pair < *best) best = pair;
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
  std::size_t lo = at_most(s - weights_[end - 1] - 1);
  std::size_t hi = end - 1;
  walked = end - std::min(lo, end);
  // Four at a time needs s and every partner s - w as 32-bit weights.
  const bool by_fours = INT32_MIN <= s && s <= INT32_MAX && s - weights_[end - 1] >= INT32_MIN &&
                        s - weights_.front() <= INT32_MAX;
  const auto usable = [&](std::size_t e) {
    return positions_[e] >= from && weights[positions_[e]] != 0;
  };
  while (lo < hi) {
    if (by_fours) pass_stretches(weights_.data(), lo, hi, s);
    for (std::size_t step = 0; step < kSingleSteps && lo < hi; ++step) {
      const Sum pair = Sum{weights_[lo]} + weights_[hi];
      if (pair != s) {
        // Without a branch: which way the walk goes cannot be foreseen.
        lo += pair < s ? 1U : 0U;
        hi -= pair > s ? 1U : 0U;
        continue;
      }
      const Weight light = weights_[lo];
      const Weight heavy = weights_[hi];
      if (light == heavy) {  // one weight, half of s, from lo to hi
        const std::size_t a = first_usable(lo, hi + 1, usable);
        const std::size_t b = first_usable(a + 1, hi + 1, usable);
        if (b <= hi) offer(best, positions_[a], positions_[b]);
        return best;
      }
      std::size_t light_end = lo;
      while (weights_[light_end] == light) ++light_end;
      std::size_t heavy_begin = hi;
      while (weights_[heavy_begin - 1] == heavy) --heavy_begin;
      // The first usable item of each weight: of equal weights the one in
      // front is listed first.
      const std::size_t a = first_usable(lo, light_end, usable);
      const std::size_t b = first_usable(heavy_begin, hi + 1, usable);
      if (a < light_end && b <= hi) {
        offer(best, positions_[a], positions_[b]);
        if (best->first == from) return best;
      }
      lo = light_end;
      hi = heavy_begin - 1;
    }
  }
  return best;
}

std::size_t PairWalk::at_most(Sum w) const {
  if (w < INT32_MIN) return 0;
  if (w >= INT32_MAX) return weights_.size();
  return static_cast<std::size_t>(
      std::upper_bound(weights_.begin(), weights_.end(), static_cast<Weight>(w)) -
      weights_.begin());
}

}  // namespace packing::fast
