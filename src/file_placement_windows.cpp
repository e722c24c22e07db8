// File placement on Windows: a unique name created with CREATE_NEW (sharing
// delete, so that the console handler can remove the file while it is open),
// FlushFileBuffers before MoveFileEx, and the table of unfinished names.
#ifdef _WIN32
#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "file_placement_system.hpp"

namespace packing::file_system {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring unique_suffix() {
  static std::mt19937 generator(std::random_device{}() ^ GetCurrentProcessId() ^
                                static_cast<unsigned>(GetTickCount64()));
  constexpr std::wstring_view kLetters =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[pick(generator)];
  return suffix;
}

int last_error() { return static_cast<int>(GetLastError()); }

}  // namespace

int create_unique(const std::filesystem::path& target, TemporaryFile& created) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path name = target.native() + L".tmp." + unique_suffix();
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      created.path = std::move(name);
      created.handle = reinterpret_cast<std::intptr_t>(file);
      return 0;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return last_error();
  }
  return ERROR_FILE_EXISTS;
}

int write_all(std::intptr_t handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20U));
    DWORD written = 0;
    if (!WriteFile(handle_of(handle), bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return 0;
}

int flush_to_disk(std::intptr_t handle) {
  return FlushFileBuffers(handle_of(handle)) ? 0 : last_error();
}

// Windows writes back on its own schedule; the flush before the rename
// waits for what is left.
void start_writeback(std::intptr_t /*handle*/) noexcept {}

int close_file(std::intptr_t handle) { return CloseHandle(handle_of(handle)) ? 0 : last_error(); }

int replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Another run renaming over the same name, or a virus scanner that has
  // just opened it, holds the target for a moment: try again for a while.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 100)
      return static_cast<int>(error);
    Sleep(10);
  }
}

void flush_folder(const std::filesystem::path&) noexcept {}  // MOVEFILE_WRITE_THROUGH did it

void remove_file(const std::filesystem::path& path) noexcept { DeleteFileW(path.c_str()); }

std::string reason(int error) { return std::system_category().message(error); }

void remove_now(const std::filesystem::path::value_type* path) noexcept { DeleteFileW(path); }

}  // namespace packing::file_system
#endif  // _WIN32
