// Arbitrary bytes as a packed stream: Unpack must either expand them or raise
// the system's exception, never read or write outside its buffers. It does
// so twice, expanding in place in plain memory streams and through its own
// buffers in streams it does not borrow from, and both must agree on the
// bytes, the message and where the source is left.
//
// A third time it expands into a stream that keeps nothing, as a file takes
// what a file source unpacks: memory then holds the packed bytes and a
// chunk, whatever the stream expands to.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "compressstream/compress_stream.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/peak_allocation.h"
#include "platform/runtime/stream.h"
#include "tests/support/expect.h"
#include "tests/support/unpack_roads.h"

namespace {

// A destination that counts what it is given and keeps none of it.
class TCountingStream : public platform::TStream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void*, std::size_t count) override {
    written_ += static_cast<std::int64_t>(count);
    return count;
  }
  std::int64_t Seek(std::int64_t, Origin) override { return written_; }

 private:
  std::int64_t written_ = 0;
};

// A block read whole, its expansion, and the stream objects.
constexpr std::uint64_t AllocationFixed = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packed(data, size);
  const auto inPlace = testsupport::UnpackWith<platform::TMemoryStream>(packed);
  const auto copied = testsupport::UnpackWith<testsupport::TCopiedMemoryStream>(packed);
  FUZZ_REQUIRE(inPlace.output == copied.output && inPlace.error == copied.error &&
               inPlace.sourcePosition == copied.sourcePosition);

  testsupport::TCopiedMemoryStream source(packed);
  TCountingStream counted;
  std::string error;
  const std::uint64_t peak = fuzz::PeakDuring([&] {
    error =
        testsupport::MessageOf([&] { compressstream::TCompressStream().Unpack(source, counted); });
  });
  FUZZ_REQUIRE(error == inPlace.error &&
                   counted.Position() == static_cast<std::int64_t>(inPlace.output.size()),
               "expanded into a stream that keeps nothing, the result is the same");
  FUZZ_REQUIRE(peak <= AllocationFixed, "unpacking holds a chunk, never its output whole");
  return 0;
}
