// Arbitrary bytes as a packed stream: Unpack must either expand them or raise
// the system's exception, never read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filesrc/compress_stream.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::TMemoryStream source(std::vector<std::uint8_t>(data, data + size));
  platform::TMemoryStream dest;
  try {
    filesrc::TCompressStream().Unpack(source, dest);
  } catch (const platform::Exception&) {
    // Rejecting a stream is a correct answer to malformed input.
  }
  return 0;
}
