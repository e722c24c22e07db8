// The status line of a long search. The search and its sink only store
// into relaxed atomics (the target once a pass, the counts once a
// rucksack); the drawing thread reads them when it wakes.
#include "progress.hpp"

#include <ostream>

#include "text.hpp"

namespace packing {
namespace {

std::atomic<Sum> current_target{0};

// The width of the line on the screen, for an interrupt handler.
std::atomic<std::size_t> shown_width{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "a signal handler reads it");

}  // namespace

void note_target(Sum t) noexcept { current_target.store(t, std::memory_order_relaxed); }

std::size_t progress_line_width() noexcept { return shown_width.load(std::memory_order_relaxed); }

SearchProgress::SearchProgress(std::ostream& err, const ProgressOptions& options, std::size_t items,
                               Sum q)
    : err_(err), options_(options), items_(items), start_(std::chrono::steady_clock::now()) {
  note_target(q);
  if (options_.shown) thread_ = std::thread([this] { keep_drawing(); });
}

SearchProgress::~SearchProgress() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  clear();
}

void SearchProgress::count_rucksack(std::size_t items) noexcept {
  rucksacks_.fetch_add(1, std::memory_order_relaxed);
  packed_.fetch_add(items, std::memory_order_relaxed);
}

std::unique_lock<std::mutex> SearchProgress::hold_line() {
  if (!thread_.joinable()) return {};
  std::unique_lock lock(mutex_);
  clear();
  return lock;
}

void SearchProgress::keep_drawing() {
  std::unique_lock lock(mutex_);
  const auto stopping = [this] { return stopping_; };
  if (wake_.wait_for(lock, options_.delay, stopping)) return;
  do draw();
  while (!wake_.wait_for(lock, options_.interval, stopping));
}

std::string SearchProgress::status_text() const {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
  const std::size_t packed = packed_.load(std::memory_order_relaxed);
  return format("searching: target %d, rucksacks %d, items left %d, %d s",
                {current_target.load(std::memory_order_relaxed),
                 static_cast<std::int64_t>(rucksacks_.load(std::memory_order_relaxed)),
                 static_cast<std::int64_t>(packed < items_ ? items_ - packed : 0),
                 static_cast<std::int64_t>(seconds.count())});
}

// Drawn from the start of the line and padded over a longer earlier one, so
// the cursor never leaves the line and the next console write can clear it.
void SearchProgress::draw() {
  const std::string text = status_text();
  const std::size_t padding = width_ > text.size() ? width_ - text.size() : 0;
  err_ << '\r' << text << std::string(padding, ' ') << std::flush;
  width_ = text.size() + padding;
  shown_width.store(width_, std::memory_order_relaxed);
}

// Blanks the line with spaces and returns to its start: plain characters
// that every terminal and console understands.
void SearchProgress::clear() {
  if (width_ == 0) return;
  shown_width.store(0, std::memory_order_relaxed);
  err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  width_ = 0;
}

}  // namespace packing
