// The program driver: make sure a store exists, pack, point the user to the
// report. Every failure becomes one line on standard error and status 1.
#include "program.hpp"

#include <exception>
#include <new>
#include <ostream>

#include "packing_run.hpp"

namespace packing {
namespace {

void run_steps(Console& console, const std::filesystem::path& dir, const RunOptions& options) {
  if (experiment(dir)) {
    console.out << "No textfile store.txt. Create it\n ";
    create(console, dir, options.seed);
  }
  rucksack(console, dir, options.search, options.progress);
  console.out << "look the file 'comb.txt' \n" << std::flush;
  // A run whose dialogue never reached the screen did not complete.
  if (!console.out) throw RunError("standard output: cannot write");
}

}  // namespace

int run_program(std::istream& in, std::ostream& out, std::ostream& err,
                const std::filesystem::path& dir, const RunOptions& options) {
  Console console{in, out, err};
  try {
    run_steps(console, dir, options);
    return 0;
  } catch (const RunError& error) {
    out << std::flush;
    err << "rucksack: " << error.what() << '\n';
  } catch (const std::bad_alloc&) {
    out << std::flush;
    err << "rucksack: out of memory\n";
  } catch (const std::exception& error) {
    out << std::flush;
    err << "rucksack: " << error.what() << '\n';
  }
  return 1;
}

}  // namespace packing
