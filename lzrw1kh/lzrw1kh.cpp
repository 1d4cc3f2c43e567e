#include "lzrw1kh/lzrw1kh.h"

#include "lzrw1kh/detail/hash_table.h"

namespace lzrw1kh {

namespace detail {
ChainMemory* HashTable = nullptr;
}  // namespace detail

void UseHashTable(ChainMemory* memory) { detail::HashTable = memory; }

}  // namespace lzrw1kh
