// The system calls behind file placement, one implementation per platform
// (file_placement_posix.cpp, file_placement_windows.cpp): exclusive creation under
// a unique name, writing, flushing to disk, renaming, removal, and the table
// of unfinished files that an interrupt handler clears.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace packing::file_system {

struct TemporaryFile {
  std::filesystem::path path;
  std::intptr_t handle = -1;
};

// Each call returns 0 on success, otherwise the system's error number.

// Creates a new file "<target>.tmp.XXXXXX" (a unique suffix) beside target,
// exclusively, so that no other writer can have it open.
int create_unique(const std::filesystem::path& target, TemporaryFile& created);
int write_all(std::intptr_t handle, std::string_view bytes);
int flush_to_disk(std::intptr_t handle);
// Starts writing what the file holds so far out to disk, without waiting,
// so that the flush before the rename has less left to do. A hint only.
void start_writeback(std::intptr_t handle) noexcept;
int close_file(std::intptr_t handle);
// Renames from over to, replacing it in one step.
int replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes a rename in folder last across a crash; nothing to do on Windows.
void flush_folder(const std::filesystem::path& folder) noexcept;
void remove_file(const std::filesystem::path& path) noexcept;
// The message for an error number returned above.
std::string reason(int error);

// Removes a file by its name as the system spells it; async-signal-safe.
void remove_now(const std::filesystem::path::value_type* path) noexcept;

// The table of unfinished files (file_placement_pending.cpp): remember
// returns a slot (-1 when the table is full or the path too long for it),
// forget frees it, remove_remembered removes every file still in the table
// and is async-signal-safe.
int remember(const std::filesystem::path& path) noexcept;
void forget(int slot) noexcept;
void remove_remembered() noexcept;

}  // namespace packing::file_system
