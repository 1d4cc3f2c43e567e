// An expander written straight from the block format, one item and one byte
// at a time, for the fast one to be compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lzrw1kh/lzrw1kh.h"

namespace testsupport {

// Reads a block from front to back, taking sixteen items to a control word whose top bit tells a
// literal byte from a copy or run. The output grows in `out`, which copies read back from. A block
// cut inside an item, reaching before its output or growing past ChunkSize gives nullopt.
inline std::optional<std::vector<std::uint8_t>> PlainExpand(const std::uint8_t* b, std::size_t m) {
  if (m == 0) return std::vector<std::uint8_t>{};
  if (b[0] == 0x80) {
    if (m > lzrw1kh::MaxBlockSize) return std::nullopt;
    return std::vector<std::uint8_t>(b + 1, b + m);
  }
  std::vector<std::uint8_t> out;
  if (m <= 3) return out;
  unsigned control = b[1] << 8 | b[2];
  int left = 16;
  std::size_t x = 3;
  while (x < m) {
    if (left == 0) {
      if (x + 2 >= m) return std::nullopt;
      control = b[x] << 8 | b[x + 1];
      x += 2;
      left = 16;
    }
    if ((control & 0x8000) == 0) {
      out.push_back(b[x++]);
    } else {
      if (x + 2 > m) return std::nullopt;
      const unsigned k = b[x] << 8 | b[x + 1];
      // No copy has distance 0, so it marks a run: 00 01 2C 41 gives 256 + 44 + 16 = 316 bytes of
      // 0x41.
      if (k >> 4 == 0) {
        if (x + 4 > m) return std::nullopt;
        out.insert(out.end(), ((k & 0x0F) << 8) + b[x + 2] + 16, b[x + 3]);
        x += 4;
      } else {
        const std::size_t distance = k >> 4;
        if (distance > out.size()) return std::nullopt;
        // One byte at a time, as a copy may overlap its own output: distance 1 repeats the last
        // byte.
        for (unsigned i = 0; i < (k & 0x0F) + 3; ++i) out.push_back(out[out.size() - distance]);
        x += 2;
      }
    }
    if (out.size() > lzrw1kh::ChunkSize) return std::nullopt;
    control = control << 1 & 0xFFFF;
    --left;
  }
  return out;
}

inline std::optional<std::vector<std::uint8_t>> PlainExpand(
    const std::vector<std::uint8_t>& block) {
  return PlainExpand(block.data(), block.size());
}

}  // namespace testsupport
