// Counts every allocation of the test program, so that a test can bound what
// an operation takes at its peak. It replaces the global operator new and
// delete: exactly one source of a test program includes it.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {
namespace allocation {

inline std::size_t UsableSize(void* block) {
#ifdef _WIN32
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}
inline std::atomic<std::size_t> LiveBytes{0};
inline std::atomic<std::size_t> PeakBytes{0};

}  // namespace allocation

// The most bytes live at once while `run` ran, beyond those live before it.
template <typename Run>
std::size_t PeakAllocatedDuring(Run&& run) {
  const std::size_t before = allocation::LiveBytes;
  allocation::PeakBytes = before;
  run();
  return allocation::PeakBytes - before;
}

}  // namespace testsupport

void* operator new(std::size_t size) {
  using namespace testsupport::allocation;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t live = LiveBytes += UsableSize(block);
  std::size_t peak = PeakBytes;
  while (live > peak && !PeakBytes.compare_exchange_weak(peak, live)) {
  }
  return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// operator new above takes its blocks from malloc, so free() is their match;
// g++ cannot see that through a delete inlined where a new was.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  testsupport::allocation::LiveBytes -= testsupport::allocation::UsableSize(pointer);
  std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
