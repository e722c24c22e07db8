// rucksack: packs the items of store.txt into rucksacks of an exact weight
// and records them in comb.txt. main wires the real console and the current
// directory into the program driver, then pauses for a key press. The
// console stays synchronised with C stdio, so on a terminal every line shows
// as soon as it is written.
#include <filesystem>
#include <iostream>

#include "platform.hpp"
#include "program.hpp"

int main() {
  const packing::RunOptions options{packing::search_fast, packing::time_seed()};
  const int status = packing::run_program(std::cin, std::cout, std::cerr,
                                          std::filesystem::current_path(), options);
  packing::pause_for_key(std::cout);
  return status;
}
