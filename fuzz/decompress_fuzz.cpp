// Arbitrary bytes as a block: every build of the expander that the processor
// runs must accept or reject them as an expander written straight from the
// format does, with the same bytes, without reading past the block or writing
// past its ChunkSize destination.
#include <cstdint>
#include <limits>

#include "fuzz/fuzz_check.h"
#include "lzrw1kh/detail/expander_builds.h"
#include "tests/support/plain_expander.h"
#include "tests/support/watched_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > std::numeric_limits<std::uint16_t>::max()) return 0;
  const auto expected = testsupport::PlainExpand(data, size);
  for (const lzrw1kh::ExpanderBuild build : lzrw1kh::ExpanderBuilds) {
    if (!lzrw1kh::ProcessorRuns(build)) continue;
    const testsupport::WatchedExpansion watched =
        testsupport::ExpandBlockWatched(build, data, size);
    FUZZ_REQUIRE(watched.guardsKept, "nothing is written past ChunkSize");
    FUZZ_REQUIRE(watched.output == expected, "the plain expander's answer");
  }
  return 0;
}
