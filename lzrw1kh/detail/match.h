// The tests and measurements that every compressor road shares: whether a
// run starts, how long it and a match are, and whether a table entry names a
// candidate. All of them read only bytes below the limits they are given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzrw1kh/detail/block_format.h"
#include "lzrw1kh/detail/word.h"

namespace lzrw1kh::match {

using namespace format;
using word::Load;
using word::Word;
using word::WordSize;

static_assert(MinRun % WordSize == 0);

// From this many bytes before the end of the source on, a run check or a
// match count may read whole words without passing the end.
constexpr unsigned FastLeft = MinRun + MaxMatch;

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

// The number of equal bytes at p and at the earlier q, counting on from
// `length` bytes known to be equal, at most `limit`. The two may overlap;
// only bytes below p + limit are read.
inline unsigned MatchLength(const std::uint8_t* p, const std::uint8_t* q, unsigned length,
                            unsigned limit) {
  while (length + WordSize <= limit) {
    const Word difference = Load(p + length) ^ Load(q + length);
    if (difference != 0) return length + word::EqualLeadingBytes(difference);
    length += WordSize;
  }
  while (length < limit && p[length] == q[length]) ++length;
  return length;
}

// Whether a table entry read back at x names a candidate: not empty, below
// 32768 (entries are read back as signed 16-bit numbers) and at most
// MaxDistance back.
inline bool IsCandidate(unsigned entry, unsigned x) {
  return static_cast<std::int16_t>(entry) >= 0 && x - entry <= MaxDistance;
}

}  // namespace lzrw1kh::match
