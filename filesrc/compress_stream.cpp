#include "filesrc/compress_stream.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "lzrw1kh/lzrw1kh.h"
#include "platform/runtime/exception.h"

namespace filesrc {
namespace {

using lzrw1kh::ChunkSize;

constexpr char SignatureText[] = "KWZR10";
constexpr std::size_t LengthFieldSize = 4;
// A stored block is its input plus the kind byte, and nothing Pack writes
// is longer; anything longer cannot be a block of ours.
constexpr std::size_t MaxBlockSize = ChunkSize + 1;

}  // namespace

TCompressStream::TCompressStream() {
  std::copy_n(SignatureText, SignatureSize, Signature.begin());
}

void TCompressStream::Pack(platform::TStream& source, platform::TStream& dest,
                           std::int32_t count) {
  std::vector<std::uint8_t> input(ChunkSize);
  std::vector<std::uint8_t> block(ChunkSize + lzrw1kh::CompressSlack);

  dest.WriteBuffer(Signature.data(), Signature.size());
  const std::int64_t totalPosition = dest.Position();
  std::uint32_t total = 0;
  platform::WriteLe32(dest, 0);

  while (count > 0) {
    const std::size_t n = source.Read(input.data(), ChunkSize);
    // A source that shrank after its size was taken would otherwise give a
    // stream that unpacks to less than the caller asked for, without a word.
    if (n == 0) throw platform::EReadError();
    const std::uint16_t blockSize = lzrw1kh::CompressBlock(
        input.data(), block.data(), static_cast<std::uint16_t>(n));
    platform::WriteLe32(dest, blockSize);
    dest.WriteBuffer(block.data(), blockSize);
    total += static_cast<std::uint32_t>(blockSize + LengthFieldSize);
    count -= static_cast<std::int32_t>(n);
  }

  const std::int64_t end = dest.Position();
  dest.SetPosition(totalPosition);
  platform::WriteLe32(dest, total);
  dest.SetPosition(end);
}

void TCompressStream::Unpack(platform::TStream& source,
                             platform::TStream& dest) {
  std::array<char, SignatureSize> found;
  source.ReadBuffer(found.data(), found.size());
  if (found != Signature) throw platform::Exception("Wrong file type");

  std::vector<std::uint8_t> block(MaxBlockSize);
  std::vector<std::uint8_t> expansion(ChunkSize);

  auto total = static_cast<std::int32_t>(platform::ReadLe32(source));
  while (total > 0) {
    const std::uint32_t blockSize = platform::ReadLe32(source);
    if (blockSize > MaxBlockSize)
      throw platform::Exception(CorruptBlockMessage);
    source.ReadBuffer(block.data(), blockSize);
    const std::optional<std::uint16_t> expanded = lzrw1kh::DecompressBlock(
        block.data(), expansion.data(), static_cast<std::uint16_t>(blockSize));
    if (!expanded) throw platform::Exception(CorruptBlockMessage);
    dest.WriteBuffer(expansion.data(), *expanded);
    total -= static_cast<std::int32_t>(blockSize + LengthFieldSize);
  }
}

}  // namespace filesrc
