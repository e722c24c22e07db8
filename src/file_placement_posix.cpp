// File placement on POSIX: mkstemp for the unique temporary file, fsync of
// the file before the rename and of its folder after it, and a fixed table
// of unfinished names that a signal handler can unlink without allocating.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "file_placement_system.hpp"

namespace packing::file_system {
namespace {

// mkstemp creates the file for its owner only; the placed file should have
// the mode any new file gets. The mask is read once, before any second
// thread could create a file meanwhile.
mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666U & ~mask);
  }();
  return mode;
}

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

int create_unique(const std::filesystem::path& target, TemporaryFile& created) {
  std::string name = target.string() + ".tmp.XXXXXX";
  const mode_t mode = new_file_mode();
  const int fd = mkstemp(name.data());
  if (fd < 0) return errno;
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    unlink(name.c_str());
    return error;
  }
  created.path = name;
  created.handle = fd;
  return 0;
}

int write_all(std::intptr_t handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_of(handle), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int flush_to_disk(std::intptr_t handle) { return fsync(fd_of(handle)) == 0 ? 0 : errno; }

void start_writeback(std::intptr_t handle) noexcept {
#ifdef __linux__
  sync_file_range(fd_of(handle), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)handle;
#endif
}

int close_file(std::intptr_t handle) { return close(fd_of(handle)) == 0 ? 0 : errno; }

int replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void flush_folder(const std::filesystem::path& folder) noexcept {
  // The file is in place already; a folder that cannot be synced (some file
  // systems refuse) costs only the guarantee across a crash, so it is no
  // failure of the run.
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void remove_file(const std::filesystem::path& path) noexcept { unlink(path.c_str()); }

std::string reason(int error) { return std::generic_category().message(error); }

void remove_now(const std::filesystem::path::value_type* path) noexcept { unlink(path); }

}  // namespace packing::file_system
