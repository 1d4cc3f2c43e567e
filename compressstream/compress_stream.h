// TCompressStream: packs a byte stream into the chunked "KWZR10" form in which
// file sources keep compressed FileData, and unpacks it again. The byte
// layout is described in doc/compressed-stream.md. It needs only the codec
// and the run time's streams, no operating system.
//
// Each call works in buffers allocated once for the call, a few chunks per
// thread; nothing grows with the size of the data. Pack compresses several
// chunks side by side, and on Threads threads, in memory of its own, never
// in the codec's HashTable: Packs may overlap, and need no HashTable handed
// over. The stream's bytes are the same whatever the number of
// threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/runtime/stream.h"

namespace compressstream {

// The failure of a block that cannot be expanded, or is longer than any block.
inline constexpr char CorruptBlockMessage[] = "Corrupt compressed block";

class TCompressStream {
 public:
  static constexpr std::size_t SignatureSize = 6;

  // Sets Signature to "KWZR10"; Pack compresses on `threads` threads.
  explicit TCompressStream(unsigned threads = 1);

  // Writes the signature, a Total placeholder and one chunk per ChunkSize
  // bytes read from source until count bytes are used up, then goes back and
  // fills in Total; dest is left standing at the end of the packed stream.
  // Each read asks for a whole chunk, even when count is smaller, so count
  // is a lower bound, not a limit. Count 0 or negative reads nothing and
  // writes an empty stream. Raises EReadError ("Stream read error") when
  // source ends before count bytes were delivered, EWriteError when dest
  // refuses bytes.
  void Pack(platform::TStream& source, platform::TStream& dest, std::int32_t count);

  // Reads a packed stream from source's current position and writes its
  // expansion to dest, chunk by chunk, stopping once Total is used up; bytes
  // after that are not read. Raises platform::Exception "Wrong file type"
  // (before writing anything) when the signature differs, EReadError when
  // source ends early (dest keeps the chunks expanded before), and
  // platform::Exception "Corrupt compressed block" for a BlockSize above
  // ChunkSize + 1 (raised before the block is read) or a block that does
  // not expand (raised before any of its expansion is written).
  void Unpack(platform::TStream& source, platform::TStream& dest);

  std::array<char, SignatureSize> Signature;

  // The threads that Pack compresses on, 1 to MaxThreads (values outside
  // are taken as the nearest); 1 compresses in the calling thread. Where the
  // run time has no threads, Pack always uses one. Whoever packs says how
  // many: nothing of the process decides it for them.
  static constexpr unsigned MaxThreads = 64;
  unsigned Threads;

  // The processors of this machine that threads can run on, at least 1; 1
  // where the run time has no threads.
  static unsigned MachineThreads();
};

}  // namespace compressstream
