// The status line of a long search on standard error: the current target,
// the rucksacks found, the items left and the time so far. A thread of its
// own draws it a few times a second, so the search itself never looks at a
// clock; the line is cleared before every console write and at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>

#include "search/search.hpp"

namespace packing {

struct ProgressOptions {
  bool shown = false;                       // true when standard error is a terminal
  std::chrono::milliseconds delay{1000};    // search time before the line appears
  std::chrono::milliseconds interval{250};  // between two drawings of the line
};

// The status line of one search, from construction to destruction. When
// options.shown is false it writes nothing and starts no thread.
class SearchProgress {
 public:
  // items: the items the search can still pack; q: its first target.
  SearchProgress(std::ostream& err, const ProgressOptions& options, std::size_t items, Sum q);
  SearchProgress(const SearchProgress&) = delete;
  SearchProgress& operator=(const SearchProgress&) = delete;
  // Stops the thread and clears the line.
  ~SearchProgress();

  // Counts a rucksack of the given number of items.
  void count_rucksack(std::size_t items) noexcept;
  // Clears the line, if it is shown, and keeps it off the screen while the
  // lock is held: take it around every console write during the search.
  [[nodiscard]] std::unique_lock<std::mutex> hold_line();

 private:
  void keep_drawing();
  void draw();
  void clear();
  [[nodiscard]] std::string status_text() const;

  std::ostream& err_;
  const ProgressOptions options_;
  const std::size_t items_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<std::size_t> rucksacks_{0};
  std::atomic<std::size_t> packed_{0};
  std::mutex mutex_;  // guards err_, width_ and stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::size_t width_ = 0;  // characters of the line on the screen; 0: none
  std::thread thread_;
};

// The width of the status line now on the screen, 0 when none; read by an
// interrupt handler, which blanks it (async-signal-safe).
std::size_t progress_line_width() noexcept;

}  // namespace packing
