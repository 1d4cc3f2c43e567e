// Linked into quorvex-setup-nomem, a test build of the installer: the machine
// has no memory for HashTable, so the codec's start-up fails.
#include <cstddef>

#include "lzrw1kh/lzrw1kh.h"

namespace {

void* NoMemory(std::size_t) { return nullptr; }

// Runs before the program entry, so before any unit starts up.
const bool Installed = (lzrw1kh::AllocateHashTable = NoMemory, true);

}  // namespace
