// The expander; doc/block-format.md, "Expanding", gives the algorithm and
// what makes a block malformed.
#include <cstring>

#include "lzrw1kh/block_format.h"
#include "lzrw1kh/lzrw1kh.h"

namespace lzrw1kh {

using namespace format;

std::optional<std::uint16_t> DecompressBlock(const std::uint8_t* block,
                                             std::uint8_t* dest,
                                             std::uint16_t blockLength) {
  const std::size_t m = blockLength;
  if (m == 0) return 0;
  if (block[0] == KindStored) {
    const std::size_t length = m - KindSize;
    if (length > ChunkSize) return std::nullopt;
    std::memcpy(dest, block + KindSize, length);
    return static_cast<std::uint16_t>(length);
  }
  if (m <= FirstItemOffset) return 0;

  unsigned control = read_be16(block + KindSize);
  std::size_t x = FirstItemOffset;
  unsigned k = ItemsPerGroup;
  std::size_t y = 0;
  while (x < m) {
    if (k == 0) {
      if (m - x < ControlWordSize) return std::nullopt;
      control = read_be16(block + x);
      x += ControlWordSize;
      k = ItemsPerGroup;
    }
    if ((control & ControlTopBit) == 0) {
      if (x >= m || y >= ChunkSize) return std::nullopt;
      dest[y++] = block[x++];
    } else {
      if (m - x < CopyItemSize) return std::nullopt;
      const unsigned word = read_be16(block + x);
      const std::size_t distance = word >> DistanceShift;
      if (distance == 0) {
        if (m - x < RunItemSize) return std::nullopt;
        const std::size_t count = (word & LengthMask) << 8 | block[x + 2];
        const std::size_t total = count + MinRun;
        if (total > ChunkSize - y) return std::nullopt;
        std::memset(dest + y, block[x + 3], total);
        x += RunItemSize;
        y += total;
      } else {
        const std::size_t length = (word & LengthMask) + MinMatch;
        if (distance > y || length > ChunkSize - y) return std::nullopt;
        for (std::size_t i = 0; i < length; ++i, ++y) dest[y] = dest[y - distance];
        x += CopyItemSize;
      }
    }
    control = control << 1 & ControlMask;
    --k;
  }
  return static_cast<std::uint16_t>(y);
}

}  // namespace lzrw1kh
