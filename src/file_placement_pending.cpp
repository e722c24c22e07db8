// The table of files in the making, which an interrupt handler empties:
// fixed slots of lock-free flags and whole paths, so that the handler needs
// no lock and no allocation, only the system's removal of a file.
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "file_placement_system.hpp"

namespace packing::file_system {
namespace {

// A name waiting to be put in place. The path is complete before used is
// set, and used is cleared before the path is overwritten, so a handler that
// sees used reads a whole path.
constexpr std::size_t kPathRoom = 4096;  // PATH_MAX on Linux
struct Slot {
  std::atomic<bool> used{false};
  std::array<std::filesystem::path::value_type, kPathRoom> path{};
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");

// A run has at most one file in the making; the rest is room to spare.
std::array<Slot, 4> slots;

}  // namespace

int remember(const std::filesystem::path& path) noexcept {
  const auto& text = path.native();
  if (text.size() >= kPathRoom) return -1;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& slot = slots[i];
    if (slot.used.load(std::memory_order_acquire)) continue;
    std::memcpy(slot.path.data(), text.c_str(),
                (text.size() + 1) * sizeof(std::filesystem::path::value_type));
    slot.used.store(true, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void forget(int slot) noexcept {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size()) return;
  slots[static_cast<std::size_t>(slot)].used.store(false, std::memory_order_release);
}

void remove_remembered() noexcept {
  for (Slot& slot : slots)
    if (slot.used.load(std::memory_order_acquire)) remove_now(slot.path.data());
}

}  // namespace packing::file_system
