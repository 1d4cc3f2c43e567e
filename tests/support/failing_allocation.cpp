// The global allocation functions of a test that makes allocations fail
// (failing_allocation.h).
#include "tests/support/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace testsupport {

std::atomic<long> FailingAllocation{-1};

}  // namespace testsupport

void* operator new(std::size_t size) {
  long left = testsupport::FailingAllocation.load();
  while (left >= 0 && !testsupport::FailingAllocation.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) throw std::bad_alloc();
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
