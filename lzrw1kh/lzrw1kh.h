// LZRW1-KH: the block compressor and expander, and the process-wide HashTable
// that the compressor works in. The block format is described in
// doc/block-format.md.
//
// A block covers at most ChunkSize input bytes. CompressBlock needs a
// destination of sourceLength + 6 bytes and returns a block of at most
// sourceLength + 1 bytes; DecompressBlock needs a destination of ChunkSize
// bytes. Only one compression may run at a time: they share HashTable.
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

// Raised only when HashTable cannot be allocated at start-up.
class ELzrw1KHCompressor : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// The size of HashTable: 4096 entries of 16 bits.
inline constexpr std::size_t HashTableBytes = 8192;

// Test hook: the function with which StartUp obtains HashTable's memory. It
// returns memory that std::free releases, or nullptr (or throws) when there is
// none. Tests, the installer's start-up tests among them, point it at a
// function that fails, to see what a machine out of memory does; nothing else
// changes it. Read by StartUp only.
using HashTableAllocator = void* (*)(std::size_t bytes);
extern HashTableAllocator AllocateHashTable;

// Start-up step of the codec: allocates HashTable and links its release into
// the run time's exit chain (platform/runtime/exit_chain.h). Raises ELzrw1KHCompressor
// with "LZRW1KH : no memory for HASH table" when the allocation fails, and
// then links nothing. The release step, run from the exit chain, puts back the
// ExitProc that stood before and frees the table. Called once per start-up.
void StartUp();

// Compresses source[0, sourceLength) into dest, which must have room for
// sourceLength + CompressSlack bytes; returns the block length, at most
// sourceLength + 1. The dest bytes after the block are scratch. Reads nothing
// at or after source[sourceLength]. Never fails. sourceLength is at most
// ChunkSize. Requires StartUp().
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
