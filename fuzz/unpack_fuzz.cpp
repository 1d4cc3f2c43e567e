// Arbitrary bytes as a packed stream: Unpack must either expand them or raise
// the system's exception, never read or write outside its buffers. It does
// so twice, expanding in place in plain memory streams and through its own
// buffers in streams it does not borrow from, and both must agree.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filesrc/compress_stream.h"
#include "fuzz/fuzz_check.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"

namespace {

class TCopiedMemoryStream : public platform::TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
};

struct Outcome {
  std::vector<std::uint8_t> output;
  std::string error;
};

template <typename Stream>
Outcome Unpack(const std::uint8_t* data, std::size_t size) {
  Stream source(std::span<const std::uint8_t>(data, size));
  Stream dest;
  Outcome outcome;
  try {
    filesrc::TCompressStream().Unpack(source, dest);
  } catch (const platform::Exception& e) {
    // Rejecting a stream is a correct answer to malformed input.
    outcome.error = e.Message();
  }
  outcome.output.assign(dest.Bytes().begin(), dest.Bytes().end());
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Outcome inPlace = Unpack<platform::TMemoryStream>(data, size);
  const Outcome copied = Unpack<TCopiedMemoryStream>(data, size);
  fuzz::Require(inPlace.output == copied.output && inPlace.error == copied.error);
  return 0;
}
