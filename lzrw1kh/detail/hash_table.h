// HashTable, as the compressor sees it: owned by the start-up code in
// lzrw1kh.cpp, cleared and filled by each CompressBlock.
#pragma once

#include <cstdint>

namespace lzrw1kh::detail {

// Null before StartUp and after the release step.
extern std::uint16_t* HashTable;

}  // namespace lzrw1kh::detail
