// Arbitrary bytes as a block: every build of the expander that the processor
// runs must accept or reject them as an expander written straight from the
// format does, with the same bytes, without reading past the block or writing
// past its ChunkSize destination.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lzrw1kh/detail/expander_builds.h"
#include "lzrw1kh/lzrw1kh.h"
#include "tests/support/plain_expander.h"

using fuzz::Guard;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > std::numeric_limits<std::uint16_t>::max()) return 0;
  const auto expected = testsupport::PlainExpand(data, size);
  for (const lzrw1kh::ExpanderBuild build : lzrw1kh::ExpanderBuilds) {
    if (!lzrw1kh::ProcessorRuns(build)) continue;
    std::vector<std::uint8_t> dest(lzrw1kh::ChunkSize + 1, Guard);
    const auto length =
        lzrw1kh::DecompressBlockWith(build, data, dest.data(), static_cast<std::uint16_t>(size));
    Require(dest[lzrw1kh::ChunkSize] == Guard);
    Require(length.has_value() == expected.has_value());
    if (length) {
      Require(*length == expected->size());
      Require(std::equal(expected->begin(), expected->end(), dest.begin()));
    }
  }
  return 0;
}
