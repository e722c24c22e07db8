// Putting a file in place: every write goes to a temporary file of its own,
// created exclusively beside the final name, flushed to disk and renamed over
// that name only when complete. The names of unfinished files are kept where
// an interrupt handler can remove them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace packing {

// A file written under a unique temporary name beside target. Concurrent
// writers of one target never share a file: each puts its own complete file
// in place, and the last one to do so wins. Dropped before put_in_place, the
// temporary file is removed and target is left as it was.
class PlacedFile {
 public:
  // Creates the temporary file; a RunError "<name>: cannot create: <reason>"
  // when it cannot be created or target is a directory.
  explicit PlacedFile(std::filesystem::path target);
  PlacedFile(const PlacedFile&) = delete;
  PlacedFile& operator=(const PlacedFile&) = delete;
  ~PlacedFile();

  // Appends text as a text file holds it: "\n" ends a line the platform's
  // way. A RunError "<name>: cannot write: <reason>" on failure.
  void write(std::string_view text);
  // Writes out what is pending, flushes the file to disk and renames it over
  // target, then flushes the folder (where the system allows).
  void put_in_place();

  [[nodiscard]] const std::filesystem::path& temporary_path() const { return temp_path_; }

 private:
  void write_pending();
  void discard() noexcept;
  [[noreturn]] void fail(std::string_view what, int error);

  std::filesystem::path target_;
  std::filesystem::path temp_path_;
  std::intptr_t handle_ = -1;  // the system's handle of the open temporary file
  int pending_slot_ = -1;      // where an interrupt handler finds its name
  std::string pending_;        // written out in blocks
  std::size_t unflushed_ = 0;  // bytes written since writing back to disk began
};

// Removes the temporary file of every PlacedFile not yet put in place or
// discarded. Async-signal-safe: it is what an interrupt handler calls.
void remove_pending_files() noexcept;

}  // namespace packing
