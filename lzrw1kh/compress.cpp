// The compressor; doc/block-format.md, "Compressing", gives the algorithm.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "lzrw1kh/block_format.h"
#include "lzrw1kh/hash_table.h"
#include "lzrw1kh/lzrw1kh.h"

namespace lzrw1kh {
namespace {

using namespace format;

struct Match {
  unsigned position;
  unsigned length;
};

// One probe of the table at x, which it then updates to x. Entries are read
// back as signed 16-bit numbers, so positions from 32768 on never come back
// as candidates.
bool FindMatch(const std::uint8_t* source, unsigned x, unsigned n, Match& match) {
  std::uint16_t& slot =
      detail::HashTable[HashIndex(source[x], source[x + 1], source[x + 2])];
  const int entry = static_cast<std::int16_t>(slot);
  slot = static_cast<std::uint16_t>(x);
  if (entry < 0 || static_cast<int>(x) - entry > static_cast<int>(MaxDistance)) {
    return false;
  }
  const unsigned limit = std::min(MaxMatch, n - x);
  unsigned length = 0;
  while (length < limit && source[x + length] == source[entry + length]) ++length;
  if (length < MinMatch) return false;
  match = {static_cast<unsigned>(entry), length};
  return true;
}

unsigned RunLength(const std::uint8_t* source, unsigned x, unsigned n) {
  const unsigned limit = std::min(MaxRun, n - x);
  unsigned r = 1;
  while (r < limit && source[x + r] == source[x]) ++r;
  return r;
}

}  // namespace

std::uint16_t CompressBlock(const std::uint8_t* source, std::uint8_t* dest,
                            std::uint16_t sourceLength) {
  assert(detail::HashTable != nullptr);
  assert(sourceLength <= ChunkSize);
  const unsigned n = sourceLength;
  std::fill_n(detail::HashTable, HashEntries, EmptyEntry);

  dest[0] = KindCompressed;
  std::size_t z = KindSize;
  std::size_t y = FirstItemOffset;
  unsigned k = 0;
  unsigned control = 0;
  unsigned x = 0;
  while (x < n && y <= n) {
    if (k == ItemsPerGroup) {
      write_be16(dest + z, control);
      z = y;
      y += ControlWordSize;
      k = 0;
    }
    const unsigned run = RunLength(source, x, n);
    Match match;
    if (run >= MinRun) {
      dest[y] = 0;
      write_be16(dest + y + 1, run - MinRun);
      dest[y + 3] = source[x];
      y += RunItemSize;
      x += run;
      control = (control << 1 | 1) & ControlMask;
    } else if (n - x >= MinMatch && FindMatch(source, x, n, match)) {
      write_be16(dest + y, (x - match.position) << DistanceShift | (match.length - MinMatch));
      y += CopyItemSize;
      x += match.length;
      control = (control << 1 | 1) & ControlMask;
    } else {
      dest[y] = source[x];
      ++y;
      ++x;
      control = control << 1 & ControlMask;
    }
    ++k;
  }
  if (k != 0) control = control << (ItemsPerGroup - k) & ControlMask;
  write_be16(dest + z, control);
  if (y <= n) return static_cast<std::uint16_t>(y);

  dest[0] = KindStored;
  // An empty source may come without a buffer at all.
  if (n != 0) std::memcpy(dest + KindSize, source, n);
  return static_cast<std::uint16_t>(n + KindSize);
}

}  // namespace lzrw1kh
