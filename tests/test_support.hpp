// Shared test helpers: the engines under test, a fresh temporary directory
// per test, file access in bytes, and whole program runs driven through
// string streams.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// A message that ends in the system's reason for a failure, made
// comparable: Windows words its reasons its own way, so there the reason is
// cut off and only the part before it is compared.
inline std::string comparable_message(const std::string& message) {
#ifdef _WIN32
  return message.substr(0, message.rfind(": ") + 2);
#else
  return message;
#endif
}

// What a terminal shows after bytes: a carriage return goes back to the
// start of the line, and later characters overwrite earlier ones. Lines are
// trimmed at the right, where blanks do not show.
inline std::string screen(std::string_view bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t end = lines[i].find_last_not_of(' ');
    shown += end == std::string::npos ? "" : lines[i].substr(0, end + 1);
    if (i + 1 < lines.size()) shown += '\n';
  }
  return shown;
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
  // The names in dir_: a temporary file left behind shows here.
  [[nodiscard]] std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      found.insert(entry.path().filename().string());
    return found;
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
