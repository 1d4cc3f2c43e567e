// The compressor; doc/block-format.md, "Compressing", gives the algorithm.
// Written for speed, and byte-exact with the plain algorithm: every choice
// (run, copy or literal) is the one that the algorithm makes at that
// position, and no byte at or after the end of a source is read.
//
// One chunk is compressed by a chain: its table, its position and its
// output. CompressBlock runs one chain in HashTable, which the program
// handed over; CompressBlocks runs up to MaxSideBySide chains side by
// side in one thread, each in its ChainMemory. Both take the same steps, so
// they make the same blocks.
//
// One chain alone is bound by the latency of its steps and by the branches
// that the input makes hard to predict; side by side, the step below has no
// branch in its common case (a literal or a copy far from the end), so the
// processor can work on two or three independent chunks at once. The chunks
// go in lockstep, one item each per step, so they share one count of items
// in the group. A run is the one branch of the step, rarely taken; the end
// of a chunk and an output that grew past its input take the careful road,
// for that chunk only, and the others go on together. A chain alone (in
// CompressBlock, or the last one left) takes the same steps, except that it
// branches between literal and copy (FastStep).
//
// The step compares 16 bytes at a time with SSE2; where that is not assumed
// (the i686 build), or with LZRW1KH_PORTABLE defined, it compares machine
// words instead, with the same result.
#include "lzrw1kh/side_by_side.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "lzrw1kh/detail/block_format.h"
#include "lzrw1kh/detail/hash_table.h"
#include "lzrw1kh/detail/match.h"
#include "lzrw1kh/lzrw1kh.h"

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LZRW1KH_PORTABLE)
#include <emmintrin.h>
#define LZRW1KH_SSE2 1
#endif

namespace lzrw1kh {
namespace {

using namespace format;
using namespace match;

static_assert(sizeof(ChainMemory::words) == HashTableBytes + ChunkSize * sizeof(std::uint16_t));
static_assert(sizeof(HashTableMemory) == HashTableBytes);
static_assert(HashTableBytes == HashEntries * sizeof(std::uint16_t));

// Where a chain keeps its table and the table index of every position (those
// with three bytes left, worked out in one pass before the items, where the
// compiler does many positions at once; the items then only look them up,
// which shortens the chain of dependent steps from one item to the next).
// CompressBlock's chain has HashTable and an index array of its own call;
// chains side by side each have a ChainMemory, whose indices follow its
// table, so that their steps reach both from one base register: side by
// side, the chains must fit in the processor's registers together.
struct Memory {
  std::uint16_t* table;
  std::uint16_t* indices;

  template <bool Alone>
  std::uint16_t* Indices() const {
    if constexpr (Alone) {
      return indices;
    } else {
      return table + HashEntries;
    }
  }
};

struct Chain {
  const std::uint8_t* source;
  std::uint8_t* dest;
  std::uint8_t* out;
  std::uint8_t* controlAt;
  const std::uint8_t* outLimit;
  Memory memory;
  unsigned n;
  unsigned x;
  unsigned control;
  // The last position from which the fast step may read whole 32-byte
  // stretches: FastLeft bytes before the end, or none.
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

// The same for a copy, whose first MinMatch bytes are known to agree: the
// bytes after the first 16 are compared only when all 16 agree, so that a
// copy shorter than 16 bytes has its length after one compare. Reads 32
// bytes from each.
inline unsigned FastCopyLength(const std::uint8_t* p, __m128i head, const std::uint8_t* q) {
  constexpr unsigned AllSixteen = 0xFFFF;
  const unsigned first = EqualMask(head, Load16(q));
  // Bit 16 is set in ~first already; saying so spares a test for zero.
  if (first != AllSixteen) return static_cast<unsigned>(std::countr_zero(~first | 1u << 16));
  const unsigned second = EqualMask(Load16(p + 16), Load16(q + 16));
  return 16 + static_cast<unsigned>(std::countr_zero(~second | 1u << (MaxMatch - 16)));
}
#else
using Head = int;
inline bool FastStartsRun(const std::uint8_t* p, Head) {
  return p[MinRun - 1] == p[0] && StartsRun(p);
}
inline unsigned FastMatchLength(const std::uint8_t* p, Head, const std::uint8_t* q) {
  return MatchLength(p, q, 0, MaxMatch);
}
inline unsigned FastCopyLength(const std::uint8_t* p, Head, const std::uint8_t* q) {
  return MatchLength(p, q, MinMatch, MaxMatch);
}
#endif

// The bits in which the first MinMatch bytes at p and q differ, 0 when they
// agree: one XOR of four bytes from each, of which the first three count.
// Both have four bytes left.
inline std::uint32_t FirstThreeDifference(const std::uint8_t* p, const std::uint8_t* q) {
  static_assert(MinMatch == 3);
  constexpr std::uint32_t FirstThree =
      std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
  std::uint32_t a;
  std::uint32_t b;
  std::memcpy(&a, p, sizeof a);
  std::memcpy(&b, q, sizeof b);
  return (a ^ b) & FirstThree;
}

// One item far from the end. Side by side, literal and copy are told apart
// by masks, not branches: the input decides between them and no predictor
// guesses it, while the other chains' steps fill the wait for the compare.
// A chain alone has nothing to fill that wait with, so it branches instead:
// the processor goes on with the likelier item before the compare is done,
// and where the input makes one kind of item common (literals, in data that
// does not compress) it is seldom wrong.
template <bool Alone>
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
  std::uint16_t& slot = c.memory.table[c.memory.Indices<Alone>()[x]];
  const unsigned entry = slot;
  slot = static_cast<std::uint16_t>(x);
  const unsigned distance = x - entry;
  const unsigned candidate =
      static_cast<unsigned>(static_cast<std::int16_t>(entry) >= 0) & (distance <= MaxDistance);
  // Without a candidate the bytes at p are compared with themselves, and the
  // result is thrown away.
  const std::uint8_t* const q = p - (distance & (0u - candidate));
  if constexpr (Alone) {
    // One test, of the candidate and its first three bytes together, folded
    // into one value: a branch on the candidate itself would go either way
    // as often as not. Only a copy, certain by then, has its length
    // measured, most often in one compare. Side by side no branch sets a
    // copy apart, so every position measures a whole length (without a
    // candidate, of itself).
    if ((FirstThreeDifference(p, q) | (1u - candidate)) == 0) {
      const unsigned length = FastCopyLength(p, head, q);
      write_be16(c.out, (distance << DistanceShift) | (length - MinMatch));
      c.out += CopyItemSize;
      c.x = x + length;
      c.control = c.control << 1 | 1;
    } else {
      *c.out++ = *p;
      c.x = x + 1;
      c.control <<= 1;
    }
    return;
  }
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
    std::uint16_t& slot = c.memory.table[c.memory.indices[x]];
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

void Start(Chain& c, BlockJob& job, Memory memory) {
  const unsigned n = job.length;
  assert(n <= ChunkSize);
  c.source = job.source;
  c.dest = job.dest;
  c.n = n;
  c.x = 0;
  c.control = 0;
  c.memory = memory;
  c.fastLast = static_cast<int>(n) - static_cast<int>(FastLeft);
  c.job = &job;
  std::fill_n(memory.table, HashEntries, EmptyEntry);
  std::uint16_t* const indices = memory.indices;
  for (unsigned x = 0; x + MinMatch <= n; ++x) {
    indices[x] =
        static_cast<std::uint16_t>(HashIndex(c.source[x], c.source[x + 1], c.source[x + 2]));
  }
  c.dest[0] = KindCompressed;
  c.controlAt = c.dest + KindSize;
  c.out = c.dest + FirstItemOffset;
  // The attempt goes on while the output is not longer than the input.
  c.outLimit = c.dest + n;
}

// Takes a chain that has made k items of its group, and left the fast road
// (near its end, or with its output beyond its input), to the end of its
// block.
void Finish(Chain& c, unsigned k) {
  assert(!Fast(c));
  while (c.x < c.n && c.out <= c.outLimit) {
    if (k == ItemsPerGroup) {
      StartGroup(c);
      k = 0;
    }
    ++k;
    CarefulStep(c);
  }
  write_be16(c.controlAt, k == 0 ? 0 : c.control << (ItemsPerGroup - k));

  const auto y = static_cast<std::size_t>(c.out - c.dest);
  if (y <= c.n) {
    c.job->blockLength = static_cast<std::uint16_t>(y);
    return;
  }
  c.dest[0] = KindStored;
  // An empty source may come without a buffer at all.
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
  constexpr bool alone = sizeof...(Chains) == 1;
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
        (FastStep<alone>(chains, runs), ...);
        ++done;
      } while (done < items && runs == 0);
      k += done;
      continue;
    }
    if (!(static_cast<unsigned>(Fast(chains)) & ...)) break;
    ++k;
    unsigned runs = 0;
    (FastStep<alone>(chains, runs), ...);
  }
}

// Takes a chain that has made k items of its group, alone, to the end of its
// block: on the fast road while it can, then the careful one. Apart from the
// side-by-side lockstep, so that each has the processor's registers to itself.
[[gnu::noinline]] void Alone(Chain& chain, unsigned k) {
  Chain a = chain;
  Lockstep(k, a);
  chain = a;
  Finish(chain, k);
}

// Compresses count jobs (1 to MaxSideBySide), job i in memory[i]: the
// chains go in lockstep while they can, and each one that leaves finishes
// alone; the last one left goes on alone. The chains in the lockstep are
// locals, each its own variable, so that they can live in registers. Each
// caller gets a copy of its own, laid out for how many chains it runs.
[[gnu::always_inline]] inline void Compress(BlockJob* jobs, std::size_t count,
                                            const Memory* memory) {
  assert(count >= 1 && count <= MaxSideBySide);
  Chain chains[MaxSideBySide];
  Chain* active[MaxSideBySide];
  for (std::size_t i = 0; i < count; ++i) {
    // Side by side, a step finds the indices right after the table.
    assert(count == 1 || memory[i].indices == memory[i].table + HashEntries);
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
  if (left == 1) Alone(*active[0], k);
}

}  // namespace

std::uint16_t CompressBlock(const std::uint8_t* source, std::uint8_t* dest,
                            std::uint16_t sourceLength) {
  assert(detail::HashTable != nullptr);
  // The index array lives only as long as the compression that fills it:
  // HashTable is all that the process keeps for the codec.
  std::uint16_t indices[ChunkSize];
  BlockJob job = {source, dest, sourceLength, 0};
  const Memory memory = {detail::HashTable->entries, indices};
  Compress(&job, 1, &memory);
  return job.blockLength;
}

void CompressBlocks(BlockJob* jobs, std::size_t count, ChainMemory* memory) {
  Memory chainMemory[MaxSideBySide];
  for (std::size_t i = 0; i < count && i < MaxSideBySide; ++i) {
    chainMemory[i] = {memory[i].words, memory[i].words + HashEntries};
  }
  Compress(jobs, count, chainMemory);
}

}  // namespace lzrw1kh
