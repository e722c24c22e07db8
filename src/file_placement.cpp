// Putting a file in place, the part every platform shares: line ends of
// text files, writing in blocks, the order of flush and rename, and the
// messages of a failure. The system calls are in file_placement_<platform>.cpp.
#include "file_placement.hpp"

#include <system_error>
#include <utility>

#include "file_placement_system.hpp"
#include "text.hpp"

namespace packing {
namespace {

#ifdef _WIN32
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

// Pending text is written out in blocks of about this size.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
constexpr std::size_t kWritebackSize = std::size_t{8} * 1024 * 1024;

}  // namespace

PlacedFile::PlacedFile(std::filesystem::path target) : target_(std::move(target)) {
  std::error_code ec;
  if (std::filesystem::is_directory(target_, ec))
    throw RunError(target_.filename().string() + ": cannot create: it is a directory");
  file_system::TemporaryFile created;
  if (const int error = file_system::create_unique(target_, created); error != 0)
    throw RunError(target_.filename().string() + ": cannot create: " + file_system::reason(error));
  temp_path_ = std::move(created.path);
  handle_ = created.handle;
  pending_slot_ = file_system::remember(temp_path_);
  pending_.reserve(kBlockSize + 2 * kLineEnd.size());
}

PlacedFile::~PlacedFile() { discard(); }

void PlacedFile::write(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    pending_.append(text.substr(start, end - start));
    if (end < text.size()) pending_ += kLineEnd;
    start = end + 1;
    if (pending_.size() >= kBlockSize) write_pending();
  }
}

void PlacedFile::put_in_place() {
  write_pending();
  if (const int error = file_system::flush_to_disk(handle_); error != 0) fail("write", error);
  const int closed = file_system::close_file(handle_);
  handle_ = -1;
  if (closed != 0) fail("write", closed);
  if (const int error = file_system::replace(temp_path_, target_); error != 0) fail("write", error);
  // The name is now target's: an interrupt must no longer remove it.
  file_system::forget(pending_slot_);
  pending_slot_ = -1;
  temp_path_.clear();
  file_system::flush_folder(target_.parent_path());
}

void PlacedFile::write_pending() {
  if (pending_.empty()) return;
  if (const int error = file_system::write_all(handle_, pending_); error != 0) fail("write", error);
  unflushed_ += pending_.size();
  pending_.clear();
  // A report of millions of lines goes out to disk while it is written.
  if (unflushed_ >= kWritebackSize) {
    file_system::start_writeback(handle_);
    unflushed_ = 0;
  }
}

void PlacedFile::discard() noexcept {
  if (handle_ != -1) file_system::close_file(handle_);
  handle_ = -1;
  if (!temp_path_.empty()) file_system::remove_file(temp_path_);
  temp_path_.clear();
  file_system::forget(pending_slot_);
  pending_slot_ = -1;
}

void PlacedFile::fail(std::string_view what, int error) {
  discard();
  throw RunError(target_.filename().string() + ": cannot " + std::string(what) + ": " +
                 file_system::reason(error));
}

void remove_pending_files() noexcept { file_system::remove_remembered(); }

}  // namespace packing
