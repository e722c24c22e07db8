// Fuzz target: any bytes as the content of store.txt. The loader either
// yields weights or reports a RunError; it never crashes or hangs, and what
// it yields written back as a store loads the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<packing::Weight> weights = packing::parse_store(content);
    std::string rewritten;
    for (const packing::Weight w : weights) rewritten += std::to_string(w) + "\n";
    if (packing::parse_store(rewritten) != weights) std::abort();
  } catch (const packing::RunError&) {
  }
  return 0;
}
