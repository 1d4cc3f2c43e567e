// Linked into quorvex-setup-nomem, a test build of the installer: the machine
// has no memory for whoever can take no for an answer, as the start-up's
// allocation of HashTable can, so that allocation fails.
#include <cstddef>
#include <new>

void* operator new(std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
void* operator new[](std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
