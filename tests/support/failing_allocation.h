// Allocations that fail on demand, for tests that make a program run out of
// memory at each point in turn. Linking tests/support/failing_allocation.cpp
// into a test replaces the global operator new and delete: replacing them is
// the one way to reach every allocation a flow makes.
#pragma once

#include <atomic>

namespace testsupport {

// With n >= 0, allocation n + 1 from then on throws std::bad_alloc, once,
// and the counter ends at -1; at -1 (the start) nothing fails. A test sets
// it before the code under test and reads it back (exchanging -1) after:
// -1 then means an allocation failed, n >= 0 that fewer were made.
extern std::atomic<long> FailingAllocation;

}  // namespace testsupport
