// Several chunks compressed side by side in one thread.
//
// The one-chunk compressor is bound by the latency of its steps and by the
// branches that the input makes hard to predict; the step below has no
// branch in its common case (a literal or a copy far from the end), so the
// processor can work on two or three independent chunks at once. The chunks
// go in lockstep, one item each per step, so they share one count of items
// in the group. A run is the one branch of the step, rarely taken; the end
// of a chunk and an output that grew past its input take the careful road,
// for that chunk only, and the others go on together.
//
// The step compares 16 bytes at a time with SSE2; where that is not assumed
// (the i686 build), or with LZRW1KH_PORTABLE defined, it compares machine
// words instead, with the same result.
#include "lzrw1kh/side_by_side.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "lzrw1kh/match.h"

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LZRW1KH_PORTABLE)
#include <emmintrin.h>
#define LZRW1KH_SSE2 1
#endif

namespace lzrw1kh {
namespace {

using namespace format;
using namespace match;

struct Chain {
  const std::uint8_t* source;
  std::uint8_t* dest;
  std::uint8_t* out;
  std::uint8_t* controlAt;
  const std::uint8_t* outLimit;
  // The table, followed by the index array (ChainMemory).
  std::uint16_t* memory;
  unsigned n;
  unsigned x;
  unsigned control;
  // The last position from which the branch-free step may read whole
  // 32-byte stretches: FastLeft bytes before the end, or none.
  int fastLast;
  BlockJob* job;
};

inline bool Fast(const Chain& c) {
  return static_cast<int>(c.x) <= c.fastLast && c.out <= c.outLimit;
}

// Whether the next `items` items (no runs among them) find the chain far
// from its end and its output not beyond its input, each of them.
inline bool Roomy(const Chain& c, unsigned items) {
  return static_cast<int>(c.x + items * MaxMatch) <= c.fastLast &&
         c.out + items * RunItemSize <= c.outLimit;
}

inline void StartGroup(Chain& c) {
  write_be16(c.controlAt, c.control);
  c.controlAt = c.out;
  c.out += ControlWordSize;
}

[[gnu::always_inline]] inline void RunItem(Chain& c, unsigned left) {
  const std::uint8_t* const p = c.source + c.x;
  const unsigned run = RunLength(p, std::min(left, MaxRun));
  c.out[0] = 0;
  write_be16(c.out + 1, run - MinRun);
  c.out[3] = p[0];
  c.out += RunItemSize;
  c.x += run;
  c.control = c.control << 1 | 1;
}

#ifdef LZRW1KH_SSE2
inline __m128i Load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline unsigned EqualMask(__m128i a, __m128i b) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}
#endif

#ifdef LZRW1KH_SSE2
// Whether the MinRun bytes at `head` (the 16 bytes at p) are equal: each of
// them equals the next. Reads 17 bytes.
inline bool FastStartsRun(const std::uint8_t* p, __m128i head) {
  static_assert(MinRun == 16);
  return (EqualMask(head, Load16(p + 1)) & 0x7FFF) == 0x7FFF;
}

// The number of equal bytes at p and q, up to MaxMatch; reads 32 bytes from
// each.
inline unsigned FastMatchLength(const std::uint8_t* p, __m128i head, const std::uint8_t* q) {
  const unsigned equal = EqualMask(head, Load16(q)) | EqualMask(Load16(p + 16), Load16(q + 16))
                                                          << 16;
  // The first unequal byte, or MaxMatch, whichever comes first.
  return static_cast<unsigned>(std::countr_zero(~equal | 1u << MaxMatch));
}
#else
using Head = int;
inline bool FastStartsRun(const std::uint8_t* p, Head) {
  return p[MinRun - 1] == p[0] && StartsRun(p);
}
inline unsigned FastMatchLength(const std::uint8_t* p, Head, const std::uint8_t* q) {
  return MatchLength(p, q, 0, MaxMatch);
}
#endif

// One item far from the end. Literal and copy are told apart by masks, not
// branches: the input decides between them and no predictor guesses it.
[[gnu::always_inline]] inline void FastStep(Chain& c, unsigned& runs) {
  const unsigned x = c.x;
  const std::uint8_t* const p = c.source + x;
#ifdef LZRW1KH_SSE2
  const __m128i head = Load16(p);
#else
  const Head head = 0;
#endif
  if (FastStartsRun(p, head)) [[unlikely]] {
    RunItem(c, c.n - x);
    ++runs;
    return;
  }
  std::uint16_t& slot = c.memory[c.memory[HashEntries + x]];
  const unsigned entry = slot;
  slot = static_cast<std::uint16_t>(x);
  const unsigned distance = x - entry;
  const unsigned candidate =
      static_cast<unsigned>(static_cast<std::int16_t>(entry) >= 0) & (distance <= MaxDistance);
  // Without a candidate the bytes at p are compared with themselves, and the
  // result is thrown away.
  const std::uint8_t* const q = p - (distance & (0u - candidate));
  const unsigned length = FastMatchLength(p, head, q);
  const unsigned isCopy = candidate & (length >= MinMatch);
  const unsigned mask = 0u - isCopy;
  // A literal goes out as a word with the byte in its high half; the low
  // half falls where the next item, or scratch, goes.
  const unsigned item =
      (((distance << DistanceShift) | (length - MinMatch)) & mask) | ((unsigned{*p} << 8) & ~mask);
  write_be16(c.out, item);
  c.out += 1 + isCopy;
  c.x = x + 1 + ((length - 1) & mask);
  c.control = c.control << 1 | isCopy;
}

// One item near the end, every length checked.
inline void CarefulStep(Chain& c) {
  const unsigned x = c.x;
  const std::uint8_t* const p = c.source + x;
  const unsigned left = c.n - x;
  if (left >= MinRun && p[MinRun - 1] == p[0] && StartsRun(p)) {
    RunItem(c, left);
    return;
  }
  unsigned length = 0;
  unsigned entry = 0;
  if (left >= MinMatch) {
    std::uint16_t& slot = c.memory[c.memory[HashEntries + x]];
    entry = slot;
    slot = static_cast<std::uint16_t>(x);
    if (IsCandidate(entry, x)) {
      length = MatchLength(p, c.source + entry, 0, std::min(left, MaxMatch));
      if (length < MinMatch) length = 0;
    }
  }
  if (length != 0) {
    write_be16(c.out, (x - entry) << DistanceShift | (length - MinMatch));
    c.out += CopyItemSize;
    c.x += length;
    c.control = c.control << 1 | 1;
  } else {
    *c.out++ = *p;
    ++c.x;
    c.control <<= 1;
  }
}

void Start(Chain& c, BlockJob& job, ChainMemory& memory) {
  const unsigned n = job.length;
  assert(n <= ChunkSize);
  c.source = job.source;
  c.dest = job.dest;
  c.n = n;
  c.x = 0;
  c.control = 0;
  c.memory = memory.words;
  c.fastLast = static_cast<int>(n) - static_cast<int>(FastLeft);
  c.job = &job;
  std::fill_n(c.memory, HashEntries, EmptyEntry);
  for (unsigned x = 0; x + MinMatch <= n; ++x) {
    c.memory[HashEntries + x] =
        static_cast<std::uint16_t>(HashIndex(c.source[x], c.source[x + 1], c.source[x + 2]));
  }
  c.dest[0] = KindCompressed;
  c.controlAt = c.dest + KindSize;
  c.out = c.dest + FirstItemOffset;
  // The attempt goes on while the output is not longer than the input.
  c.outLimit = c.dest + n;
}

// Takes a chain that has made k items of its group to the end of its block.
void Finish(Chain& c, unsigned k) {
  while (c.x < c.n && c.out <= c.outLimit) {
    if (k == ItemsPerGroup) {
      StartGroup(c);
      k = 0;
    }
    ++k;
    if (static_cast<int>(c.x) <= c.fastLast) {
      unsigned runs = 0;
      FastStep(c, runs);
    } else {
      CarefulStep(c);
    }
  }
  write_be16(c.controlAt, k == 0 ? 0 : c.control << (ItemsPerGroup - k));

  const auto y = static_cast<std::size_t>(c.out - c.dest);
  if (y <= c.n) {
    c.job->blockLength = static_cast<std::uint16_t>(y);
    return;
  }
  c.dest[0] = KindStored;
  if (c.n != 0) std::memcpy(c.dest + KindSize, c.source, c.n);
  c.job->blockLength = static_cast<std::uint16_t>(c.n + KindSize);
}

// Chains in lockstep while every one of them is far from its end and its
// output not beyond its input; k is the group's item count, shared. The
// chains are locals of the caller, each its own variable, so that they can
// live in registers.
//
// The chains' tests are combined with & rather than &&: every chain is
// tested, without a branch for each.
template <typename... Chains>
void Lockstep(unsigned& k, Chains&... chains) {
  for (;;) {
    if (k == ItemsPerGroup) {
      if (!(static_cast<unsigned>(Fast(chains)) & ...)) break;
      (StartGroup(chains), ...);
      k = 0;
    }
    // Where every chain has room for the rest of the group, its items go
    // without a check each: literals and copies take at most MaxMatch input
    // and RunItemSize output bytes. A run can take more input, so after one
    // the items are checked again.
    const unsigned items = ItemsPerGroup - k;
    if ((static_cast<unsigned>(Roomy(chains, items)) & ...)) {
      unsigned runs = 0;
      unsigned done = 0;
      do {
        (FastStep(chains, runs), ...);
        ++done;
      } while (done < items && runs == 0);
      k += done;
      continue;
    }
    if (!(static_cast<unsigned>(Fast(chains)) & ...)) break;
    ++k;
    unsigned runs = 0;
    (FastStep(chains, runs), ...);
  }
}

}  // namespace

void CompressBlocks(BlockJob* jobs, std::size_t count, ChainMemory* memory) {
  assert(count >= 1 && count <= MaxSideBySide);
  Chain chains[MaxSideBySide];
  Chain* active[MaxSideBySide];
  for (std::size_t i = 0; i < count; ++i) {
    Start(chains[i], jobs[i], memory[i]);
    active[i] = &chains[i];
  }
  unsigned k = 0;
  std::size_t left = count;
  while (left >= 2) {
    Chain a = *active[0];
    Chain b = *active[1];
    if (left == 3) {
      Chain c = *active[2];
      Lockstep(k, a, b, c);
      *active[2] = c;
    } else {
      Lockstep(k, a, b);
    }
    *active[0] = a;
    *active[1] = b;
    // The chains that left the lockstep finish alone; the rest go on.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < left; ++i) {
      if (Fast(*active[i])) {
        active[kept++] = active[i];
      } else {
        Finish(*active[i], k);
      }
    }
    left = kept;
  }
  if (left == 1) Finish(*active[0], k);
}

}  // namespace lzrw1kh
