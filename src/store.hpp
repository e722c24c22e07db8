// The item store: the file store.txt of item weights, one "%d" per line.
// Its presence test, its loader and the generator of a random store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "text.hpp"

namespace packing {

using Weight = std::int32_t;

inline constexpr const char* kStoreFileName = "store.txt";

// True (the store is missing) when store.txt in dir cannot be opened for
// reading; nothing is read.
bool experiment(const std::filesystem::path& dir);

// Loads the weights of store.txt in item order. Any white space separates
// weights; anything that is not a whole number in the signed 32-bit range,
// or a store that cannot be read, is a RunError naming the line.
std::vector<Weight> load_store(const std::filesystem::path& dir);

// The loader's reading of the store's bytes.
std::vector<Weight> parse_store(std::string_view content);

// Asks for the maximum weight and the quantity, then writes a new store.txt
// of weights (r mod max) + 1 drawn from a generator seeded with seed. The
// store is replaced only once it has been written completely.
void create(Console& console, const std::filesystem::path& dir, std::uint32_t seed);

// The seed the program uses: the current calendar time in seconds.
std::uint32_t time_seed();

}  // namespace packing
