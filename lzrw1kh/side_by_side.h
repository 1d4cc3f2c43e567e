// Compressing several chunks at once in one thread, each in memory of its own
// instead of HashTable. The blocks are exactly the ones CompressBlock makes;
// what differs is only the speed, and that two of these may run at the same
// time in different threads, each with its own ChainMemory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzrw1kh/lzrw1kh.h"

namespace lzrw1kh {

// The most chunks compressed side by side. More chains than this no longer
// fit in the registers of an x86-64 processor.
inline constexpr std::size_t MaxSideBySide = 3;

// One chunk to compress: source[0, length) into dest, which has room for
// length + CompressSlack bytes, as for CompressBlock.
struct BlockJob {
  const std::uint8_t* source;
  std::uint8_t* dest;
  std::uint16_t length;
  std::uint16_t blockLength;  // set on return
};

// Compresses count jobs (1 to MaxSideBySide) side by side, job i in
// memory[i]; sets each job's blockLength. Needs no StartUp.
void CompressBlocks(BlockJob* jobs, std::size_t count, ChainMemory* memory);

}  // namespace lzrw1kh
