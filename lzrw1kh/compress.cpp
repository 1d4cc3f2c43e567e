// The compressor; doc/block-format.md, "Compressing", gives the algorithm.
//
// Written for speed, and byte-exact with the plain algorithm: runs and match
// lengths are measured a machine word at a time, but never beyond the end of
// the source, and every choice (run, copy or literal) is the one that the
// algorithm makes at that position.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "lzrw1kh/block_format.h"
#include "lzrw1kh/hash_table.h"
#include "lzrw1kh/lzrw1kh.h"
#include "lzrw1kh/word.h"

namespace lzrw1kh {
namespace {

using namespace format;
using word::Load;
using word::Word;
using word::WordSize;

static_assert(MinRun % WordSize == 0);

// Whether the MinRun bytes from p on are all equal; p has MinRun bytes left.
inline bool StartsRun(const std::uint8_t* p) {
  const Word first = word::Broadcast(p[0]);
  for (std::size_t at = 0; at < MinRun; at += WordSize) {
    if (Load(p + at) != first) return false;
  }
  return true;
}

// The length of the run that starts at p with MinRun equal bytes, counting at
// most `limit` bytes.
inline unsigned RunLength(const std::uint8_t* p, unsigned limit) {
  const Word first = word::Broadcast(p[0]);
  unsigned length = MinRun;
  while (length + WordSize <= limit) {
    const Word difference = Load(p + length) ^ first;
    if (difference != 0) return length + word::EqualLeadingBytes(difference);
    length += WordSize;
  }
  while (length < limit && p[length] == p[0]) ++length;
  return length;
}

// The number of equal bytes at p and at the earlier q, at most `limit`. The
// two may overlap; only bytes below p + limit are read.
inline unsigned MatchLength(const std::uint8_t* p, const std::uint8_t* q, unsigned limit) {
  unsigned length = 0;
  while (length + WordSize <= limit) {
    const Word difference = Load(p + length) ^ Load(q + length);
    if (difference != 0) return length + word::EqualLeadingBytes(difference);
    length += WordSize;
  }
  while (length < limit && p[length] == q[length]) ++length;
  return length;
}

// FindMatch: one probe of the table at x, which it then updates to x. Entries
// are read back as signed 16-bit numbers, so an entry of 32768 or more (or an
// empty one) never serves as a candidate. Returns the match length, or 0.
inline unsigned FindMatch(const std::uint8_t* source, unsigned x, unsigned left,
                          std::uint16_t* table, unsigned& position) {
  const std::uint8_t* p = source + x;
  std::uint16_t& slot = table[HashIndex(p[0], p[1], p[2])];
  const unsigned entry = slot;
  slot = static_cast<std::uint16_t>(x);
  if (static_cast<std::int16_t>(entry) < 0 || x - entry > MaxDistance) return 0;
  const unsigned length = MatchLength(p, source + entry, std::min(left, MaxMatch));
  position = entry;
  return length >= MinMatch ? length : 0;
}

}  // namespace

std::uint16_t CompressBlock(const std::uint8_t* source, std::uint8_t* dest,
                            std::uint16_t sourceLength) {
  assert(detail::HashTable != nullptr);
  assert(sourceLength <= ChunkSize);
  const unsigned n = sourceLength;
  std::uint16_t* const table = detail::HashTable;
  std::fill_n(table, HashEntries, EmptyEntry);

  dest[0] = KindCompressed;
  std::uint8_t* controlAt = dest + KindSize;
  std::uint8_t* out = dest + FirstItemOffset;
  // The attempt goes on while the output is not longer than the input.
  const std::uint8_t* const outLimit = dest + n;
  // Only the low 16 bits count: a group is written before a 17th item.
  unsigned control = 0;
  unsigned k = 0;
  unsigned x = 0;
  while (x < n && out <= outLimit) {
    if (k == ItemsPerGroup) {
      write_be16(controlAt, control);
      controlAt = out;
      out += ControlWordSize;
      k = 0;
    }
    ++k;
    const unsigned left = n - x;
    if (left >= MinRun && StartsRun(source + x)) {
      const unsigned run = RunLength(source + x, std::min(left, MaxRun));
      out[0] = 0;
      write_be16(out + 1, run - MinRun);
      out[3] = source[x];
      out += RunItemSize;
      x += run;
      control = control << 1 | 1;
      continue;
    }
    if (left >= MinMatch) {
      unsigned position;
      if (const unsigned length = FindMatch(source, x, left, table, position)) {
        write_be16(out, (x - position) << DistanceShift | (length - MinMatch));
        out += CopyItemSize;
        x += length;
        control = control << 1 | 1;
        continue;
      }
    }
    *out++ = source[x++];
    control <<= 1;
  }
  write_be16(controlAt, k == 0 ? 0 : control << (ItemsPerGroup - k));

  const auto y = static_cast<std::size_t>(out - dest);
  if (y <= n) return static_cast<std::uint16_t>(y);
  dest[0] = KindStored;
  // An empty source may come without a buffer at all.
  if (n != 0) std::memcpy(dest + KindSize, source, n);
  return static_cast<std::uint16_t>(n + KindSize);
}

}  // namespace lzrw1kh
