// Shared test helpers: a fresh temporary directory per test, file access
// in bytes, and a whole program run driven through string streams.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "program.hpp"

namespace packing::testing {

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
