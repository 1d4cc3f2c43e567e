/*
 * Keeps one process-wide table pointer; replacing it neither clears nor frees a table.
 */
#include "lzrw1kh/lzrw1kh.h"

#include "lzrw1kh/detail/hash_table.h"

namespace lzrw1kh {

namespace detail {
HashTableMemory* HashTable = nullptr;
}  // namespace detail

void UseHashTable(HashTableMemory* table) { detail::HashTable = table; }

}  // namespace lzrw1kh
