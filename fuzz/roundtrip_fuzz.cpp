// Any input of up to ChunkSize bytes: its block is at most one byte longer,
// the compressor writes nothing past source length + CompressSlack, and the
// block expands to the input again.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lzrw1kh/lzrw1kh.h"

using fuzz::Guard;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = (lzrw1kh::StartUp(), true);
  (void)started;
  const std::size_t n = std::min(size, lzrw1kh::ChunkSize);
  // Exactly n bytes on the heap, so that a sanitizer sees any read past them.
  const std::vector<std::uint8_t> source(data, data + n);

  std::vector<std::uint8_t> block(n + lzrw1kh::CompressSlack + 1, Guard);
  const std::size_t blockLength =
      lzrw1kh::CompressBlock(source.data(), block.data(), static_cast<std::uint16_t>(n));
  Require(block[n + lzrw1kh::CompressSlack] == Guard);
  Require(blockLength <= n + 1);

  const std::vector<std::uint8_t> exact(block.begin(), block.begin() + blockLength);
  std::vector<std::uint8_t> expanded(lzrw1kh::ChunkSize);
  const auto length = lzrw1kh::DecompressBlock(exact.data(), expanded.data(),
                                               static_cast<std::uint16_t>(blockLength));
  Require(length.has_value() && *length == n);
  Require(std::equal(source.begin(), source.end(), expanded.begin()));
  return 0;
}
