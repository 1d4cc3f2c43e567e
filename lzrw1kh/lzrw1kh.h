// LZRW1-KH: the block compressor and expander, and the process-wide HashTable
// that the compressor works in. The block format is described in
// doc/block-format.md.
//
// A block covers at most ChunkSize input bytes. CompressBlock needs a
// destination of sourceLength + 6 bytes and returns a block of at most
// sourceLength + 1 bytes; DecompressBlock needs a destination of ChunkSize
// bytes. Only one compression may run at a time: they share HashTable, which
// the program allocates at start-up and hands over (UseHashTable).
// lzrw1kh/side_by_side.h compresses several chunks at once without it.
//
// The headers in lzrw1kh/detail/ are the codec's own: other libraries use
// these two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/runtime/exception.h"

namespace lzrw1kh {

inline constexpr std::size_t ChunkSize = 32783;
// The longest block: a stored chunk of ChunkSize bytes after its kind byte.
// A longer one is malformed whatever it holds.
inline constexpr std::size_t MaxBlockSize = ChunkSize + 1;
// Bytes a compressor destination must hold beyond the source length.
inline constexpr std::size_t CompressSlack = 6;

// Raised by the program's start-up when HashTable cannot be allocated, with
// NoHashTableMemory as its message.
class ELzrw1KHCompressor : public platform::Exception {
 public:
  using platform::Exception::Exception;
};
inline constexpr const char* NoHashTableMemory = "LZRW1KH : no memory for HASH table";

// The size of HashTable: 4096 entries of 16 bits.
inline constexpr std::size_t HashTableBytes = 8192;

// HashTable, the table that CompressBlock works in.
struct HashTableMemory {
  std::uint16_t entries[HashTableBytes / sizeof(std::uint16_t)];
};

// The memory that one chunk compressed side by side works in: a table
// (HashTableBytes) and, beside it, the table index of every position of the
// chunk, worked out before the items.
struct ChainMemory {
  std::uint16_t words[HashTableBytes / sizeof(std::uint16_t) + ChunkSize];
};

// Hands CompressBlock the process's HashTable: memory that the program
// allocates at start-up (raising ELzrw1KHCompressor when it cannot, which
// ends the start-up) and takes back with nullptr at exit, before it frees
// it (app/main.cpp). The codec keeps nothing else of the process.
void UseHashTable(HashTableMemory* table);

// Compresses source[0, sourceLength) into dest, which must have room for
// sourceLength + CompressSlack bytes; returns the block length, at most
// sourceLength + 1. The dest bytes after the block are scratch. Reads nothing
// at or after source[sourceLength]. Never fails. sourceLength is at most
// ChunkSize. Works in HashTable, which must have been handed over, and in
// ChunkSize * 2 bytes of its own stack.
std::uint16_t CompressBlock(const std::uint8_t* source, std::uint8_t* dest,
                            std::uint16_t sourceLength);

// Expands block[0, blockLength) into dest, which has room for ChunkSize
// bytes; returns the length of the expansion, or nothing for a malformed
// block. Reads nothing past blockLength and writes nothing past ChunkSize;
// dest bytes after the expansion, and all of dest after a malformed block,
// are scratch.
std::optional<std::uint16_t> DecompressBlock(const std::uint8_t* block, std::uint8_t* dest,
                                             std::uint16_t blockLength);

}  // namespace lzrw1kh
