// Fuzz target: any bytes as the keyboard input of a whole run against a small
// store. The run ends with status 0 or 1, never a crash or a hang; a
// completed run shows its closing line, a stopped one a message.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program.hpp"

namespace {

const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("rucksack-dialogue-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    std::ofstream(path / "store.txt") << "3\n5\n2\n7\n4\n-1\n0\n";
    return path;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::ostringstream err;
  const int status = packing::run_program(in, out, err, work_dir(), {});
  const bool closed = out.str().find("look the file 'comb.txt' \n") != std::string::npos;
  if (status != 0 && status != 1) std::abort();
  // Hints about rejected answers may accompany a completed run; a stop
  // always explains itself.
  if ((status == 0) != closed || (status == 1 && err.str().empty())) std::abort();
  return 0;
}
