// The most bytes a fuzz target's step holds allocated at once (PeakDuring),
// or allocates in all (AllocatedDuring), counted through the sanitizers'
// allocator hooks, so that a target can hold a reader's memory to a
// multiple of its input: an amplification shows on the
// first input that causes it, long before libFuzzer's -malloc_limit_mb or
// -rss_limit_mb would stop the run. Without a sanitizer (the replay built by
// any compiler, for any system) nothing is counted and both give 0.
// One target per program includes it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_COUNTS_ALLOCATIONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_COUNTS_ALLOCATIONS 1
#endif
#ifdef FUZZ_COUNTS_ALLOCATIONS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          std::size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace fuzz {
namespace peak {

// Counted on the thread that measures: the readers measured run on one.
inline thread_local bool counting = false;
inline thread_local std::int64_t live = 0;
inline thread_local std::int64_t most = 0;
inline thread_local std::uint64_t total = 0;

#ifdef FUZZ_COUNTS_ALLOCATIONS
inline void OnMalloc(const volatile void*, std::size_t size) {
  if (!counting) return;
  total += size;
  live += static_cast<std::int64_t>(size);
  if (live > most) most = live;
}
inline void OnFree(const volatile void* pointer) {
  if (counting) live -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer));
}
inline const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#endif

}  // namespace peak

// Counts while `step` runs, however it ends.
template <typename Step>
void Counting(Step&& step) {
  peak::live = peak::most = 0;
  peak::total = 0;
  peak::counting = true;
  struct Stop {
    ~Stop() { peak::counting = false; }
  } stop;
  step();
}

// The most bytes live at once while `step` ran, beyond those live before.
template <typename Step>
std::uint64_t PeakDuring(Step&& step) {
  Counting(step);
  return static_cast<std::uint64_t>(peak::most);
}

// The bytes allocated while `step` ran, whatever was freed since.
template <typename Step>
std::uint64_t AllocatedDuring(Step&& step) {
  Counting(step);
  return peak::total;
}

}  // namespace fuzz
