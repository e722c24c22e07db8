// Groups among a few candidates: deep in the search for a large group, the
// items that may still complete a branch are often a handful scattered over
// tens of thousands of positions, and a search over them alone settles the
// branch in a few hundred looks where the search over the store takes
// thousands of steps and reads of filters far beyond the caches.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "search/search.hpp"

namespace packing::fast {

class CandidateGroups {
 public:
  // The most candidates a search takes.
  static constexpr std::size_t kMostCandidates = 24;

  // Takes the candidates: positions increasing, weights theirs, at most
  // kMostCandidates of them, both kept by the caller until the next call,
  // for groups of up to `most` of them. One object serves search after
  // search: its bounds take 10 KB, and only those for `most` are set.
  void assign(std::span<const std::size_t> positions, std::span<const Weight> weights,
              std::size_t most = kMostCandidates);

  // The first group in sweep order of c candidates adding up to s, c no
  // more than assign() was told: its positions appended to `into`, or
  // false where there is none.
  bool first(std::size_t c, Sum s, std::vector<std::size_t>& into);
  // The branches the searches so far have tried.
  [[nodiscard]] std::size_t branches() const { return branches_; }

 private:
  bool pick(std::size_t j, std::size_t r, Sum left, std::vector<std::size_t>& into);
  bool pick_last_two(std::size_t j, Sum left, std::vector<std::size_t>& into);
  void index_pairs(std::size_t from);

  std::span<const std::size_t> positions_;
  std::span<const Weight> weights_;
  std::size_t most_ = 0;
  // The sums of the r lightest and the r heaviest candidates from the j-th
  // on, at [j][r]: a branch whose rest lies outside them is passed over.
  std::array<std::array<Sum, kMostCandidates + 1>, kMostCandidates + 1> lightest_{};
  std::array<std::array<Sum, kMostCandidates + 1>, kMostCandidates + 1> heaviest_{};
  std::size_t branches_ = 0;
  // Every pair of candidates, chained by the hash of its sum in sweep
  // order: the last two of a group are one look, the first pair of the
  // sum in its chain from the first candidate on that may start it.
  struct Pair {
    Sum sum = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint16_t next = 0;
  };
  static constexpr std::size_t kMostPairs = kMostCandidates * (kMostCandidates - 1) / 2;
  static constexpr std::uint16_t kNoPair = UINT16_MAX;
  static_assert(kMostCandidates <= UINT8_MAX && kMostPairs < kNoPair);
  std::array<Pair, kMostPairs> pairs_{};
  // Twice as many chains as pairs, or more.
  std::array<std::uint16_t, std::bit_ceil(2 * kMostPairs)> pair_heads_{};
  int pair_bits_ = 0;
  // The pairs indexed are those of the candidates assigned from this one
  // on (SIZE_MAX: none yet): indexed when first needed, and only from
  // where the group's last two may start.
  std::size_t pairs_from_ = SIZE_MAX;
  std::size_t last_two_from_ = 0;  // for the search at hand
  [[nodiscard]] std::size_t chain_of(Sum sum) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(sum) * 0x9E3779B97F4A7C15ULL) >>
                                    (64 - pair_bits_));
  }
};

}  // namespace packing::fast
