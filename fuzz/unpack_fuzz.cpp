// Arbitrary bytes as a packed stream: Unpack must either expand them or raise
// the system's exception, never read or write outside its buffers. It does
// so twice, expanding in place in plain memory streams and through its own
// buffers in streams it does not borrow from, and both must agree on the
// bytes, the message and where the source is left.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "platform/runtime/stream.h"
#include "tests/support/unpack_roads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packed(data, size);
  const auto inPlace = testsupport::UnpackWith<platform::TMemoryStream>(packed);
  const auto copied = testsupport::UnpackWith<testsupport::TCopiedMemoryStream>(packed);
  FUZZ_REQUIRE(inPlace.output == copied.output && inPlace.error == copied.error &&
                inPlace.sourcePosition == copied.sourcePosition);
  return 0;
}
