// rucksack: packs the items of store.txt into rucksacks of an exact weight
// and records them in comb.txt. main answers the command line, wires the
// real console and the current directory into the program driver, then
// pauses for a key press. The console stays synchronised with C stdio, so on
// a terminal every line shows as soon as it is written.
#include <filesystem>
#include <iostream>
#include <span>

#include "command_line.hpp"
#include "platform.hpp"
#include "program.hpp"

int main(int argc, char* argv[]) {
  const std::span<const char* const> args(argv + 1,
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (const std::optional<int> answered = packing::answer_command_line(args, std::cout, std::cerr))
    return *answered;
  packing::install_interrupt_handlers();
  packing::RunOptions options{packing::search_fast, packing::time_seed()};
  options.progress.shown = packing::standard_error_is_terminal();
  const int status = packing::run_program(std::cin, std::cout, std::cerr,
                                          std::filesystem::current_path(), options);
  packing::pause_for_key(std::cout);
  return status;
}
