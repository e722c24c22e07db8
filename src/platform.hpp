// The one place that knows the platform: the closing pause of a run.
#pragma once

#include <iosfwd>

namespace packing {

// Waits for one key press after the closing line: the command interpreter's
// PAUSE on Windows; on POSIX a prompt and a single raw key press when standard
// input is a terminal, and no wait at all when it is not.
void pause_for_key(std::ostream& out);

}  // namespace packing
