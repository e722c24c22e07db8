// The places that know the platform: the closing pause of a run, whether
// standard error is a terminal, what an interrupt does, large pages for the
// search's largest tables, the processors it may fill them from, and a
// thread with a stack deep enough for it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <iosfwd>

namespace packing {

// Waits for one key press after the closing line: the command interpreter's
// PAUSE on Windows; on POSIX a prompt and a single raw key press when standard
// input is a terminal, and no wait at all when it is not.
void pause_for_key(std::ostream& out);

// True when standard error is a terminal (on Windows: a console), where a
// long search shows its status line.
bool standard_error_is_terminal();

// From here on, an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C,
// Ctrl-Break and closing the console) removes the run's unfinished files,
// blanks the status line and restores the terminal's mode if the pause had
// changed it, then ends the process as interrupted by that signal.
void install_interrupt_handlers();

// Asks for a block of memory not yet written to be backed by large pages
// where the system offers them (on Linux, transparent huge pages): random
// reads all over a table of a hundred megabytes then find their pages in
// the processor's cache of addresses. Nothing where it does not.
void advise_large_pages(void* start, std::size_t bytes) noexcept;

// The processors this process may run on, at least 1: on Linux those of
// its affinity mask, which a container or taskset may narrow to far fewer
// than the machine has; elsewhere the machine's.
std::size_t usable_processors() noexcept;

// Runs work on a thread of its own with a stack of `bytes`, and waits for
// it; false, with work not run, where the system will not start such a
// thread. Work must not throw.
bool run_on_own_thread(std::size_t bytes, const std::function<void()>& work);

// Runs work on a thread of its own with a stack of about `bytes`, and waits
// for it: the search goes one call deeper for each item of the group it
// builds, and a group of thousands of items outgrows the main thread's
// stack (1 MB on Windows, 8 MB on Linux). Where the system will not give
// that much, the thread gets half as much, and so on down to 8 MB, below
// which work runs on the calling thread. An exception from work is thrown
// on to the caller.
inline void run_with_stack(std::size_t bytes, const std::function<void()>& work) {
  constexpr std::size_t kLeastOwnStack = std::size_t{8} << 20;
  std::exception_ptr failure;
  const std::function<void()> caught = [&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  for (; bytes >= kLeastOwnStack; bytes /= 2) {
    if (!run_on_own_thread(bytes, caught)) continue;
    if (failure) std::rethrow_exception(failure);
    return;
  }
  work();
}

}  // namespace packing
