// The places that know the platform: the closing pause of a run, whether
// standard error is a terminal, what an interrupt does, and large pages for
// the search's largest tables.
#pragma once

#include <cstddef>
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

}  // namespace packing
