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
#include "lzrw1kh/match.h"
#include "lzrw1kh/word.h"

namespace lzrw1kh {
namespace {

using namespace format;
using namespace match;
using word::Load;
using word::WordSize;

// The table index of every position with three bytes left, worked out in one
// pass before the items, where the compiler does many positions at once. The
// items then only look them up, which shortens the chain of dependent steps
// from one item to the next. (Scratch for CompressBlock, which runs one at a
// time anyway because of HashTable.)
std::uint16_t Indices[ChunkSize];

void ComputeIndices(const std::uint8_t* source, unsigned n) {
  for (unsigned x = 0; x + MinMatch <= n; ++x) {
    Indices[x] = static_cast<std::uint16_t>(HashIndex(source[x], source[x + 1], source[x + 2]));
  }
}

// FindMatch: one probe of the table at p = source + x, which it then updates
// to x. Returns the match length, or 0, and the candidate in `entry`.
template <bool FarFromEnd>
inline unsigned FindMatch(const std::uint8_t* source, unsigned x, unsigned left,
                          std::uint16_t* table, unsigned& entry) {
  const std::uint8_t* const p = source + x;
  std::uint16_t& slot = table[Indices[x]];
  entry = slot;
  slot = static_cast<std::uint16_t>(x);
  const bool candidate = IsCandidate(entry, x);
  if constexpr (FarFromEnd) {
    // The first word is compared whether or not there is a candidate, which
    // is decided meanwhile. Any entry below x lies inside the source.
    const std::uint8_t* const q = source + (entry < x ? entry : 0);
    unsigned length = word::EqualLeadingBytes(Load(p) ^ Load(q));
    if (length == WordSize) length = MatchLength(p, q, WordSize, MaxMatch);
    return (candidate & (length >= MinMatch)) ? length : 0;
  } else {
    if (!candidate) return 0;
    const unsigned length = MatchLength(p, source + entry, 0, std::min(left, MaxMatch));
    return length >= MinMatch ? length : 0;
  }
}

}  // namespace

std::uint16_t CompressBlock(const std::uint8_t* source, std::uint8_t* dest,
                            std::uint16_t sourceLength) {
  assert(detail::HashTable != nullptr);
  assert(sourceLength <= ChunkSize);
  const unsigned n = sourceLength;
  std::uint16_t* const table = detail::HashTable;
  std::fill_n(table, HashEntries, EmptyEntry);
  ComputeIndices(source, n);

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
    const std::uint8_t* const p = source + x;
    const unsigned left = n - x;
    // A run needs MinRun bytes; its last one is the cheapest first test.
    if (left >= MinRun && p[MinRun - 1] == p[0] && StartsRun(p)) {
      const unsigned run = RunLength(p, std::min(left, MaxRun));
      out[0] = 0;
      write_be16(out + 1, run - MinRun);
      out[3] = p[0];
      out += RunItemSize;
      x += run;
      control = control << 1 | 1;
      continue;
    }
    unsigned entry = 0;
    if (left >= FastLeft) {
      // Far from the end, literal and copy items are written without a
      // branch, since the choice between them is what the input makes hard
      // to predict. A literal goes out as a word with the byte in its high
      // half; the low half falls where the next item, or scratch, goes.
      const unsigned length = FindMatch<true>(source, x, left, table, entry);
      const unsigned isCopy = length != 0;
      write_be16(out,
                 isCopy ? (x - entry) << DistanceShift | (length - MinMatch) : unsigned{*p} << 8);
      out += 1 + isCopy;
      x += isCopy ? length : 1;
      control = control << 1 | isCopy;
      continue;
    }
    const unsigned length = left >= MinMatch ? FindMatch<false>(source, x, left, table, entry) : 0;
    if (length != 0) {
      write_be16(out, (x - entry) << DistanceShift | (length - MinMatch));
      out += CopyItemSize;
      x += length;
      control = control << 1 | 1;
    } else {
      *out++ = *p;
      ++x;
      control <<= 1;
    }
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
