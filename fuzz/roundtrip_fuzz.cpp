// Any input of up to ChunkSize bytes: its block is the one that the plain
// compressor makes, and at most one byte longer than the input, whether
// CompressBlock makes it or CompressBlocks beside other chunks (the input's
// halves); the compressor writes nothing past source length + CompressSlack;
// and the block expands to the input again.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lzrw1kh/lzrw1kh.h"
#include "lzrw1kh/side_by_side.h"
#include "tests/support/reference_compressor.h"
#include "tests/support/watched_codec.h"

using testsupport::Bytes;
using testsupport::SourceEnd;
using testsupport::WatchedBlock;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<lzrw1kh::HashTableMemory> hashTable = [] {
    auto table = std::make_unique<lzrw1kh::HashTableMemory>();
    lzrw1kh::UseHashTable(table.get());
    return table;
  }();
  static const std::unique_ptr<lzrw1kh::ChainMemory[]> memory(
      new lzrw1kh::ChainMemory[lzrw1kh::MaxSideBySide]);
  const std::size_t n = std::min(size, lzrw1kh::ChunkSize);
  // Each source ends with its allocation, so that a sanitizer sees any read
  // past it.
  const Bytes input(data, data + n);
  const Bytes expected = testsupport::ReferenceCompress(input);

  const WatchedBlock one = testsupport::CompressBlockWatched(input, SourceEnd::Exact);
  FUZZ_REQUIRE(one.guardsKept, "CompressBlock writes nothing past source length + CompressSlack");
  FUZZ_REQUIRE(one.block.size() <= n + 1);
  FUZZ_REQUIRE(one.block == expected, "CompressBlock makes the plain compressor's block");

  const Bytes inputs[] = {input, Bytes(input.begin(), input.begin() + n / 2),
                          Bytes(input.begin() + n / 2, input.end())};
  const std::vector<WatchedBlock> side =
      testsupport::CompressBlocksWatched(inputs, memory.get(), SourceEnd::Exact);
  for (std::size_t i = 0; i < side.size(); ++i) {
    FUZZ_REQUIRE(side[i].guardsKept, "CompressBlocks writes nothing past length + CompressSlack");
    FUZZ_REQUIRE(side[i].block == testsupport::ReferenceCompress(inputs[i]),
                 "CompressBlocks makes the plain compressor's blocks");
  }

  // Exactly the block on the heap, so that a sanitizer sees any read past it.
  const Bytes exact = one.block;
  std::vector<std::uint8_t> expanded(lzrw1kh::ChunkSize);
  const auto length = lzrw1kh::DecompressBlock(exact.data(), expanded.data(),
                                               static_cast<std::uint16_t>(exact.size()));
  FUZZ_REQUIRE(length.has_value() && *length == n);
  FUZZ_REQUIRE(std::equal(input.begin(), input.end(), expanded.begin()));
  return 0;
}
