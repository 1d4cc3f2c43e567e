#include "lzrw1kh/lzrw1kh.h"

#include <cassert>
#include <cstdlib>

#include "lzrw1kh/detail/hash_table.h"
#include "platform/runtime/exit_chain.h"

namespace lzrw1kh {

HashTableAllocator AllocateHashTable = std::malloc;

namespace detail {
std::uint16_t* HashTable = nullptr;
}  // namespace detail

namespace {

platform::ExitProcedure SavedExitProc = nullptr;

void ReleaseHashTable() {
  platform::ExitProc = SavedExitProc;
  SavedExitProc = nullptr;
  std::free(detail::HashTable);
  detail::HashTable = nullptr;
}

}  // namespace

void StartUp() {
  assert(detail::HashTable == nullptr);
  void* memory = nullptr;
  try {
    memory = AllocateHashTable(HashTableBytes);
  } catch (...) {
    // Whatever the allocator raised, the user sees the codec's own message.
  }
  if (memory == nullptr) {
    throw ELzrw1KHCompressor("LZRW1KH : no memory for HASH table");
  }
  detail::HashTable = static_cast<std::uint16_t*>(memory);
  SavedExitProc = platform::ExitProc;
  platform::ExitProc = ReleaseHashTable;
}

}  // namespace lzrw1kh
