// Unpack by both of its roads: in place, in plain memory streams whose bytes
// it borrows, and through buffers of its own, in a kind of memory stream it
// does not borrow from, as it reads and writes a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "compressstream/compress_stream.h"
#include "platform/runtime/stream.h"
#include "tests/support/bytes.h"
#include "tests/support/expect.h"

namespace testsupport {

class TCopiedMemoryStream : public platform::TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
};

// What Unpack wrote, the message it raised ("" for none) and where it left
// the source.
struct Unpacked {
  Bytes output;
  std::string error;
  std::int64_t sourcePosition = 0;
};

// Unpacks `packed` from a `Stream` into an empty one: platform::TMemoryStream
// for the road in place, TCopiedMemoryStream for the buffered one.
template <typename Stream>
Unpacked UnpackWith(std::span<const std::uint8_t> packed) {
  Stream source(packed), dest;
  Unpacked result;
  result.error = MessageOf([&] { compressstream::TCompressStream().Unpack(source, dest); });
  result.sourcePosition = source.Position();
  result.output = AsBytes(dest.Bytes());
  return result;
}

}  // namespace testsupport
