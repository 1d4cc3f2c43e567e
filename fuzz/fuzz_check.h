// What the fuzz targets check with: a check that stops the run where a
// promise breaks, and says which check it was before it aborts, so that the
// fuzzer's report (or the replay test's output) names it.
//
//   FUZZ_REQUIRE(condition);
//   FUZZ_REQUIRE(condition, "the promise, in words");
//
// The guard bytes after destinations are the tests' own
// (tests/support/watched_codec.h).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Aborts, so that the fuzzer (or the replay test) reports the input.
inline void Require(bool condition, const char* file, int line, const char* check,
                    const char* promise = nullptr) {
  if (condition) return;
  std::fprintf(stderr, "%s:%d: FUZZ_REQUIRE(%s) failed", file, line, check);
  if (promise != nullptr) std::fprintf(stderr, ": %s", promise);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_REQUIRE(condition, ...)                                \
  ::fuzz::Require(static_cast<bool>(condition), __FILE__, __LINE__, \
                  #condition __VA_OPT__(, ) __VA_ARGS__)
