// HashTable, as the compressor sees it: the memory that the program handed
// over (UseHashTable), cleared and filled by each CompressBlock.
#pragma once

#include "lzrw1kh/lzrw1kh.h"

namespace lzrw1kh::detail {

// Null until the program hands HashTable over, and again once it takes it
// back.
extern HashTableMemory* HashTable;

}  // namespace lzrw1kh::detail
