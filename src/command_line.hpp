// The command line: the program runs its dialogue without arguments, and
// answers --help and --version by themselves. Anything else is a usage
// error with status 2.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace packing {

// The usage text that --help prints.
std::string_view usage_text();

// Answers the arguments (those after the program's name) when they ask for
// anything but a run: the help or the version on out and status 0, or a
// message and a hint on err and status 2. No arguments: nullopt, run the
// dialogue.
std::optional<int> answer_command_line(std::span<const char* const> args, std::ostream& out,
                                       std::ostream& err);

}  // namespace packing
