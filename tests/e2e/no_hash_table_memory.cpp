// Linked into quorvex-setup-nomem, a test build of the installer: the machine
// has no 8192 bytes for whoever can take no for an answer, as the start-up's
// allocation of HashTable can, so exactly that allocation fails. Any other
// allocation, of any size, succeeds as usual: were HashTable's anything but
// those 8192 bytes, the installer would start and install, and the test
// that expects the start-up to fail would see it.
#include <cstddef>
#include <new>

#include "lzrw1kh/lzrw1kh.h"

static_assert(sizeof(lzrw1kh::HashTableMemory) == lzrw1kh::HashTableBytes);

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size == lzrw1kh::HashTableBytes) return nullptr;
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (size == lzrw1kh::HashTableBytes) return nullptr;
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
