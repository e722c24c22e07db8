// Shared test helpers: the engines under test, a fresh temporary directory
// per test, file access in bytes, and whole program runs driven through
// string streams.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "program.hpp"

namespace packing::testing {

// A search engine under test, by name.
struct Engine {
  const char* name;
  SearchFunction search;
};

// The fast engine with its technique forced, as a plain search function.
template <FastPath path>
void search_forced(std::span<const Weight> weights, Sum q, const RucksackSink& sink) {
  search_fast_via(weights, q, sink, path);
}

// The program writes store.txt, comb.txt and the console in text mode: a
// line ends in "\n" on POSIX and in "\r\n" on Windows. The report of the
// store 3, 5, 2, 7, 4 packed with q = 7 has twelve lines: 340 bytes with
// "\n", 352 with "\r\n".
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::size_t kExampleReportSize = 352;
#else
inline constexpr std::string_view kLineEnd = "\n";
inline constexpr std::size_t kExampleReportSize = 340;
#endif

// The bytes that text written in text mode leaves in a file.
inline std::string text_file(std::string_view text) {
  std::string bytes;
  for (const char c : text) {
    if (c == '\n') {
      bytes += kLineEnd;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    dir_ = std::filesystem::temp_directory_path() /
           ("rucksack-test-" + std::to_string(entropy()) + std::to_string(entropy()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream file(dir_ / name, std::ios::binary);
    file << bytes;
  }
  [[nodiscard]] std::string read_file(const std::string& name) const {
    std::ifstream file(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  [[nodiscard]] bool exists(const std::string& name) const {
    return std::filesystem::exists(dir_ / name);
  }

  struct Session {
    int status;
    std::string out;
    std::string err;
  };
  // Runs the whole program in dir_ with the given keyboard input.
  [[nodiscard]] Session run(const std::string& keyboard, RunOptions options = {}) const {
    std::istringstream in(keyboard);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_program(in, out, err, dir_, options);
    return {status, out.str(), err.str()};
  }

  std::filesystem::path dir_;
};

}  // namespace packing::testing
