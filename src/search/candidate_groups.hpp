// Groups among a few candidates: deep in the search for a large group, the
// items that may still complete a branch are often a handful scattered over
// tens of thousands of positions, and a search over them alone settles the
// branch in a few hundred looks where the search over the store takes
// thousands of steps and reads of filters far beyond the caches.
#pragma once

#include <array>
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
  // One more than the last candidate weighing w, or 0 where none does.
  [[nodiscard]] std::size_t end_of_weight(Sum w) const;

  std::span<const std::size_t> positions_;
  std::span<const Weight> weights_;
  std::size_t most_ = 0;
  // The sums of the r lightest and the r heaviest candidates from the j-th
  // on, at [j][r]: a branch whose rest lies outside them is passed over.
  std::array<std::array<Sum, kMostCandidates + 1>, kMostCandidates + 1> lightest_{};
  std::array<std::array<Sum, kMostCandidates + 1>, kMostCandidates + 1> heaviest_{};
  std::size_t branches_ = 0;
  // The candidates' weights by hash, each with one more than the last
  // candidate of that weight: the last of a group is looked up, not
  // searched for.
  struct Slot {
    Weight weight = 0;
    std::uint32_t end = 0;  // 0 for an empty slot
  };
  static constexpr std::size_t kSlotBits = 6;
  static_assert((std::size_t{1} << kSlotBits) >= 2 * kMostCandidates);
  std::array<Slot, std::size_t{1} << kSlotBits> slots_{};
  // The slots the last candidates took, cleared for the next ones: the
  // table is larger than they are many.
  std::array<std::uint8_t, kMostCandidates> taken_slots_{};
  std::size_t taken_ = 0;
  [[nodiscard]] static std::size_t slot_of(Weight w) {
    return (static_cast<std::uint32_t>(w) * std::uint32_t{0x9E3779B1}) >> (32 - kSlotBits);
  }
};

}  // namespace packing::fast
