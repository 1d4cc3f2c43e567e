// What the codec's fuzz targets check with: a guard byte after each
// destination, and a check that stops the run where a promise breaks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Fills the bytes just past a destination; any other value found there
// later means the code under test wrote beyond the room it was given.
inline constexpr std::uint8_t Guard = 0xA5;

// Aborts, so that the fuzzer (or the replay test) reports the input.
inline void Require(bool condition) {
  if (!condition) std::abort();
}

// The same, naming the promise that broke, where a target checks several.
inline void Require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

}  // namespace fuzz
