// The command line: --help, --version and the message for anything else.
// The version is the project's, passed in by the build as RUCKSACK_VERSION.
#include "command_line.hpp"

#include <ostream>
#include <string>

#include "text.hpp"

#ifndef RUCKSACK_VERSION
#error "RUCKSACK_VERSION must name the project's version"
#endif

namespace packing {
namespace {

// Ends in its own newline, so it is printed as it stands. The exit statuses it promises must stay
// in step with the values returned below.
constexpr std::string_view kUsage =
    "Usage: rucksack [--help | --version]\n"
    "\n"
    "Packs the items of store.txt in the current directory into rucksacks of an\n"
    "exact weight and records every rucksack in comb.txt. Starting at the\n"
    "carrying capacity q and working downward, it packs groups of still unpacked\n"
    "items whose weights add up exactly to the current target, smaller groups\n"
    "before larger ones.\n"
    "\n"
    "Files, in the current directory:\n"
    "  store.txt  the item weights, whole numbers separated by white space;\n"
    "             when it is missing, the program asks for a maximum weight and\n"
    "             a quantity and writes a store of random weights first\n"
    "  comb.txt   the report (Russian, Windows-1251), replaced only when complete\n"
    "\n"
    "Dialogue: the program shows the total weight, asks for the capacity q (at\n"
    "least the heaviest weight), lists the items and every rucksack it packs,\n"
    "then waits for a key press when its input is a terminal.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the run completed; 1 when it stopped with a message\n"
    "(a bad store, end of input, a file that cannot be written); 2 for a bad\n"
    "command line. An interrupted run ends by its signal and leaves the files\n"
    "as they were.\n"
    "\n"
    "More in the manual page: man rucksack\n";

constexpr std::string_view kHint = "Usage: rucksack [--help | --version]\n";

// Takes the message without a line end and returns the status, so a caller can report and return
// in one statement.
int usage_error(std::ostream& err, const std::string& message) {
  err << "rucksack: " << message << '\n' << kHint;
  return 2;
}

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view usage_text() { return kUsage; }

std::optional<int> answer_command_line(std::span<const char* const> args, std::ostream& out,
                                       std::ostream& err) {
  // Must come before front(), which is undefined on an empty span.
  if (args.empty()) return std::nullopt;
  const std::string_view first = args.front();
  const bool help = first == "--help";
  const bool version = first == "--version";
  // Only exact spellings pass: "-h" and "--help=x" are both refused here, whatever follows them.
  if (!help && !version) {
    // The leading dash only selects the wording: "-x" is an unknown option, while "x" or an empty
    // argument is an unexpected one.
    const bool option = first.starts_with('-');
    return usage_error(
        err, std::string(option ? "unknown option " : "unexpected argument ") + quoted(first));
  }
  // Tested before anything is printed, so "--help --version" writes no help to out; it names the
  // second argument and returns 2.
  if (args.size() > 1)
    return usage_error(err,
                       "unexpected argument " + quoted(args[1]) + " after " + std::string(first));
  // The flush pushes buffered text out now, so that a failed write, as on a full disk, shows in
  // the stream state tested next.
  out << (help ? kUsage : "rucksack " RUCKSACK_VERSION "\n") << std::flush;
  if (out) return 0;
  err << "rucksack: standard output: cannot write\n";
  return 1;
}

}  // namespace packing
