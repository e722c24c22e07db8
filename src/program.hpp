// The program driver: one run from the store check to the closing line.
// It takes the console and the working directory as arguments, so a whole
// run can be driven from a test as well as from main.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>

#include "progress.hpp"
#include "search/search.hpp"

namespace packing {

struct RunOptions {
  SearchFunction search = search_fast;
  std::uint32_t seed = 0;      // for the random store generator
  ProgressOptions progress{};  // the status line of a long search
};

// Runs the program once; returns the exit status: 0 when the run completed,
// 1 when it stopped with a message on err.
int run_program(std::istream& in, std::ostream& out, std::ostream& err,
                const std::filesystem::path& dir, const RunOptions& options);

}  // namespace packing
