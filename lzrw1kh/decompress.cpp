// The expander; doc/block-format.md, "Expanding", gives the algorithm and
// what makes a block malformed.
//
// Most of a block goes through windows of four groups. A window's items are
// first gathered without their control words into a small buffer, so that
// its literal items lie together and its 64 control bits make one mask of
// copy and run items. Each step then takes the next of them from the mask,
// moves the literal items before it 16 bytes at a time and expands the item,
// copies a word at a time; moves may write a little beyond the item into
// destination bytes that later items overwrite. The bounds are checked once a
// window, and the loop over a window's steps ends once every four groups, not
// once every group: where a group ends is as hard to foresee as anything in
// the data, and a foreseen end costs less than a mistaken one.
//
// A window takes its items to be literal and copy items of at most two
// bytes. A run item is four: the items gathered after it are out of place,
// so the window stops at the run, and the rest of that group goes the same
// way without the gathering, as do single groups where a window no longer
// fits. How much room a window or a group needs follows from its number of
// copies, so that near the end of the destination only the last hundred or
// so bytes, and the last groups of the block, go item by item with every
// bound checked.
#include <array>
#include <bit>
#include <cstring>

// The bit-manipulation build (lzrw1kh/expander_builds.h) needs x86 and the
// per-function targets of GCC and Clang.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LZRW1KH_BIT_MANIPULATION 1
#include <cpuid.h>
#endif

#include "lzrw1kh/detail/block_format.h"
#include "lzrw1kh/detail/expander_builds.h"
#include "lzrw1kh/detail/word.h"
#include "lzrw1kh/lzrw1kh.h"

namespace lzrw1kh {
namespace {

using namespace format;

// The most block bytes that a single group reads from its first item on: 16
// items of at most 4 bytes, and a 16-byte move of literals starting within
// them.
constexpr std::ptrdiff_t GroupInput = ItemsPerGroup * RunItemSize + 16;
// The destination bytes that a copy item's moves write: its longest
// expansion. Moves of words may write beyond the item, into bytes that later
// items overwrite; moves wider than needed would make the bytes of the output
// come from more, and more overlapping, stores, and a later copy that reads
// them back while they are still on their way to memory then waits for them.
constexpr std::ptrdiff_t CopyMove = MaxMatch;

// The most destination bytes that `items` literal and copy items, `copies` of
// them copies, may touch from where the first goes: all they expand to, and
// the last move running on past that by less than CopyMove bytes.
constexpr std::ptrdiff_t MostTouched(std::size_t items, std::size_t copies) {
  return static_cast<std::ptrdiff_t>(items + copies * (MaxMatch - 1) + CopyMove);
}
// The most for a single group.
constexpr std::ptrdiff_t FastOutput = MostTouched(ItemsPerGroup, ItemsPerGroup);

// A window: four groups, one bit each of their items in a 64-bit mask.
constexpr unsigned WindowGroups = 4;
constexpr unsigned WindowItems = WindowGroups * ItemsPerGroup;
// The most bytes of a group's items when none is a run.
constexpr std::size_t GatheredGroupSize = ItemsPerGroup * CopyItemSize;
// The block bytes a window reads from its first control word on: four
// groups without runs, and 16 more for the move that ends the gathering.
constexpr std::ptrdiff_t WindowInput = WindowGroups * (ControlWordSize + GatheredGroupSize) + 16;

// The item bits of a control word, first item lowest, so that counting
// trailing zeros gives the literal items before the next copy or run item
// (fast on every x86 processor; counting leading zeros is not). Where items
// are shifted out one at a time, a single one above them marks the end: the
// group is done when only the marker is left.
constexpr std::uint32_t EndMarker = 1u << ItemsPerGroup;
// What is left of the bits once the group's items are all shifted out.
constexpr std::uint32_t NoItemsLeft = EndMarker >> ItemsPerGroup;

constexpr std::array<std::uint8_t, 256> ReversedBytes = [] {
  std::array<std::uint8_t, 256> reversed{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (byte & 1u << bit) reversed[byte] |= static_cast<std::uint8_t>(0x80u >> bit);
    }
  }
  return reversed;
}();

inline std::uint32_t ItemBits(unsigned firstByte, unsigned secondByte) {
  return static_cast<std::uint32_t>(ReversedBytes[secondByte]) << 8 | ReversedBytes[firstByte];
}

inline std::uint32_t ItemBits(const std::uint8_t* controlWord) {
  return ItemBits(controlWord[0], controlWord[1]);
}

// The copy and run items among the eight a control byte stands for. A table:
// the count-the-bits instruction is not on every x86 processor.
constexpr std::array<std::uint8_t, 256> OnesInByte = [] {
  std::array<std::uint8_t, 256> ones{};
  for (unsigned byte = 0; byte < 256; ++byte)
    ones[byte] = static_cast<std::uint8_t>(std::popcount(byte));
  return ones;
}();

// For a distance from 2 to 7: how far after the copy's source the bytes
// that belong at 4 to 7 start, within the first four bytes copied or before.
constexpr std::array<std::uint8_t, 8> PatternRepeat = {0, 0, 2, 1, 0, 4, 4, 4};

// For a distance below 8: the smallest multiple of it that is at least 8.
// The bytes of such a copy repeat with the distance, so once the first 8 are
// in place the rest can be moved a word at a time from this far back.
constexpr std::array<std::uint8_t, 8> PatternStep = {0, 8, 8, 9, 8, 10, 12, 14};

// A copy of up to MaxMatch bytes from `distance` bytes back, with the result
// of copying one byte after the other as the format says; CopyMove bytes from
// `out` are free to use.
inline void FastCopy(std::uint8_t* out, std::size_t distance) {
  const std::uint8_t* from = out - distance;
  if (distance >= 8) {
    // Each move reads only bytes that are already in place.
    word::Copy<8>(out, from);
    word::Copy<8>(out + 8, from + 8);
    word::Copy<2>(out + 16, from + 16);
  } else if (distance == 1) {
    std::memset(out, out[-1], MaxMatch);
  } else {
    // Four bytes one by one, then four more in one move from where the
    // pattern repeats them and which is already in place.
    out[0] = from[0];
    out[1] = from[1];
    out[2] = from[2];
    out[3] = from[3];
    word::Copy<4>(out + 4, from + PatternRepeat[distance]);
    const std::size_t step = PatternStep[distance];
    word::Copy<8>(out + 8, out + 8 - step);
    word::Copy<2>(out + 16, out + 16 - step);
  }
}

// Expands the copy item `item` (distance not 0) at `out` and moves `out`
// past it; false when it reaches before dest, which only CheckDistance looks
// for.
template <bool CheckDistance>
inline bool ExpandCopy(unsigned item, std::uint8_t*& out, const std::uint8_t* dest) {
  const std::size_t distance = item >> DistanceShift;
  if (CheckDistance && distance > static_cast<std::size_t>(out - dest)) return false;
  FastCopy(out, distance);
  out += (item & LengthMask) + MinMatch;
  return true;
}

// Expands the run item at `item` (its four bytes in the block) at `out` and
// moves `out` past it; false when it does not fit before outEnd.
inline bool ExpandRun(const std::uint8_t* item, std::uint8_t*& out, const std::uint8_t* outEnd) {
  const std::size_t count = ((read_be16(item) & LengthMask) << 8 | item[2]) + MinRun;
  if (count > static_cast<std::size_t>(outEnd - out)) return false;
  std::memset(out, item[3], count);
  out += count;
  return true;
}

// Moves `count` literal items, 16 bytes at a time; only a window has more
// than 16 in a row.
inline void MoveLiterals(std::uint8_t* out, const std::uint8_t* from, unsigned count) {
  word::Copy<16>(out, from);
  if (count > 16) [[unlikely]] {
    for (unsigned i = 16; i < count; i += 16) word::Copy<16>(out + i, from + i);
  }
}

// A window's items gathered without their control words, with 16 bytes more
// after them so that the literal moves read only bytes gathered; the mask of
// its copy and run items; and where its groups start and the next one does.
struct Window {
  alignas(16) std::uint8_t items[WindowGroups * GatheredGroupSize + 16];
  std::size_t size;  // bytes of items gathered
  std::uint64_t copies;
  const std::uint8_t* controlWords[WindowGroups];
  const std::uint8_t* next;
};

// Gathers the window whose first control word is at `in`, which the block
// holds whole (WindowInput): each group's items move whole, two 16-byte
// moves, to where the previous group's items end.
inline void Gather(const std::uint8_t* in, Window& window) {
  std::uint64_t copies = 0;
  std::size_t size = 0;
  for (unsigned group = 0; group < WindowGroups; ++group) {
    // The control word is read once, before the moves: the compiler cannot
    // tell them from stores over it, and would read it again after them.
    const unsigned first = in[0];
    const unsigned second = in[1];
    window.controlWords[group] = in;
    copies |= std::uint64_t{ItemBits(first, second)} << (group * ItemsPerGroup);
    word::Copy<16>(window.items + size, in + ControlWordSize);
    word::Copy<16>(window.items + size + 16, in + ControlWordSize + 16);
    const std::size_t groupSize = ItemsPerGroup + OnesInByte[first] + OnesInByte[second];
    size += groupSize;
    in += ControlWordSize + groupSize;
  }
  word::Copy<16>(window.items + size, in);
  window.size = size;
  window.copies = copies;
  window.next = in;
}

// Windows, one after the other, while the block holds a whole window from
// `in` on (WindowInput), the destination has room for the most that its
// items may touch (known once they are gathered) and, with CheckDistance,
// fewer than MaxDistance bytes are out; `in` is at a control word. A run
// stops them: `in` is then at the run and `bits` holds the items of its
// group from the run on (marker above them); otherwise `bits` is left as
// NoItemsLeft. Returns false for a malformed block.
template <bool CheckDistance>
inline bool ExpandWindows(const std::uint8_t*& inRef, std::uint8_t*& outRef, std::uint32_t& bits,
                          const std::uint8_t* dest, const std::uint8_t* inEnd,
                          const std::uint8_t* outEnd) {
  bits = NoItemsLeft;
  if (inEnd - inRef < WindowInput) return true;
  const std::uint8_t* in = inRef;
  std::uint8_t* out = outRef;
  Window windows[2];
  Gather(in, windows[0]);
  for (unsigned current = 0;; current ^= 1) {
    const Window& window = windows[current];
    if (CheckDistance && out - dest >= static_cast<std::ptrdiff_t>(MaxDistance)) break;
    // Near the end of the destination the gathering may be in vain.
    if (outEnd - out < MostTouched(WindowItems, window.size - WindowItems)) break;
    // The next window is gathered before this one expands: its steps then
    // read back bytes whose stores have long reached memory, rather than
    // wait for them.
    const bool another = inEnd - window.next >= WindowInput;
    if (another) Gather(window.next, windows[current ^ 1]);

    std::uint64_t copies = window.copies;
    const std::uint8_t* item = window.items;
    unsigned done = 0;  // items of the window expanded so far
    while (copies != 0) {
      const auto at = static_cast<unsigned>(std::countr_zero(copies));
      copies &= copies - 1;
      MoveLiterals(out, item, at - done);
      item += at - done;
      out += at - done;
      const unsigned value = read_be16(item);
      if (value >> DistanceShift == 0) [[unlikely]] {
        const std::uint8_t* const controlWord = window.controlWords[at / ItemsPerGroup];
        const unsigned index = at % ItemsPerGroup;
        const std::uint32_t groupBits = ItemBits(controlWord);
        const auto copiesBefore =
            static_cast<unsigned>(std::popcount(groupBits & ((1u << index) - 1)));
        inRef = controlWord + ControlWordSize + index + copiesBefore;
        outRef = out;
        bits = (groupBits | EndMarker) >> index;
        return true;
      }
      if (!ExpandCopy<CheckDistance>(value, out, dest)) return false;
      item += CopyItemSize;
      done = at + 1;
    }
    MoveLiterals(out, item, WindowItems - done);
    out += WindowItems - done;
    in = window.next;
    if (!another) break;
  }
  inRef = in;
  outRef = out;
  return true;
}

// The items of one group from `in` on, their bits in `bits` (marker above
// them), all within the block (GroupInput) and with room for all that they
// may touch in the destination (MostTouched). A run that leaves less room
// than a whole group may touch stops them early, with the items still to come
// in `bits`; otherwise `bits` is left as NoItemsLeft. Returns false for a
// malformed block. With CheckDistance false the caller knows that no copy
// can reach before dest.
template <bool CheckDistance>
inline bool FastItems(const std::uint8_t*& inRef, std::uint8_t*& outRef, std::uint32_t& bits,
                      const std::uint8_t* dest, const std::uint8_t* outEnd) {
  // The copy and run items, and the marker as the last stop: the literal
  // items before it are the group's last.
  std::uint32_t stops = bits;
  const std::uint8_t* in = inRef;
  std::uint8_t* out = outRef;
  unsigned done = 0;  // items expanded so far
  for (;;) {
    const auto at = static_cast<unsigned>(std::countr_zero(stops));
    stops &= stops - 1;
    const unsigned literals = at - done;
    done = at + 1;
    word::Copy<16>(out, in);
    in += literals;
    out += literals;
    if (stops == 0) break;
    const unsigned item = read_be16(in);
    if (item >> DistanceShift != 0) [[likely]] {
      if (!ExpandCopy<CheckDistance>(item, out, dest)) return false;
      in += CopyItemSize;
    } else {
      if (!ExpandRun(in, out, outEnd)) return false;
      in += RunItemSize;
      if (outEnd - out < FastOutput) {
        bits = stops >> done;
        inRef = in;
        outRef = out;
        return true;
      }
    }
  }
  bits = NoItemsLeft;
  inRef = in;
  outRef = out;
  return true;
}

// The whole expander, which each build below compiles with all of these
// helpers inlined into it.
inline std::optional<std::uint16_t> Expand(const std::uint8_t* block, std::uint8_t* dest,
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

  const std::uint8_t* in = block + KindSize;
  const std::uint8_t* const inEnd = block + m;
  std::uint8_t* out = dest;
  std::uint8_t* const outEnd = dest + ChunkSize;
  std::uint32_t bits = NoItemsLeft;  // a control word is next

  for (;;) {
    // Once MaxDistance bytes are out, no copy can reach before the start.
    const bool far = out - dest >= static_cast<std::ptrdiff_t>(MaxDistance);
    if (bits == NoItemsLeft) {
      const std::uint8_t* const groupStart = in;
      if (!(far ? ExpandWindows<false>(in, out, bits, dest, inEnd, outEnd)
                : ExpandWindows<true>(in, out, bits, dest, inEnd, outEnd))) {
        return std::nullopt;
      }
      if (in != groupStart) continue;
      if (in == inEnd) break;
      // A control word needs at least one item after it.
      if (inEnd - in <= static_cast<std::ptrdiff_t>(ControlWordSize)) return std::nullopt;
      bits = ItemBits(in) | EndMarker;
      in += ControlWordSize;
    }
    // The copies among the items left, and one more for the marker when the
    // group is partly done: an overestimate, which is safe.
    const unsigned stops = OnesInByte[bits & 0xFF] + OnesInByte[bits >> 8 & 0xFF];
    if (inEnd - in >= GroupInput && outEnd - out >= MostTouched(ItemsPerGroup, stops)) {
      if (!(far ? FastItems<false>(in, out, bits, dest, outEnd)
                : FastItems<true>(in, out, bits, dest, outEnd))) {
        return std::nullopt;
      }
      continue;
    }

    // One item with every bound checked.
    if (in == inEnd) break;
    if ((bits & 1) == 0) {
      if (out == outEnd) return std::nullopt;
      *out++ = *in++;
    } else {
      if (inEnd - in < static_cast<std::ptrdiff_t>(CopyItemSize)) return std::nullopt;
      const unsigned item = read_be16(in);
      const std::size_t distance = item >> DistanceShift;
      if (distance != 0) {
        const std::size_t length = (item & LengthMask) + MinMatch;
        if (distance > static_cast<std::size_t>(out - dest) ||
            length > static_cast<std::size_t>(outEnd - out)) {
          return std::nullopt;
        }
        const std::uint8_t* const from = out - distance;
        for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
        in += CopyItemSize;
        out += length;
      } else {
        if (inEnd - in < static_cast<std::ptrdiff_t>(RunItemSize)) return std::nullopt;
        if (!ExpandRun(in, out, outEnd)) return std::nullopt;
        in += RunItemSize;
      }
    }
    bits >>= 1;
  }
  return static_cast<std::uint16_t>(out - dest);
}

[[gnu::flatten]] std::optional<std::uint16_t> ExpandPortable(const std::uint8_t* block,
                                                             std::uint8_t* dest,
                                                             std::uint16_t blockLength) {
  return Expand(block, dest, blockLength);
}

#ifdef LZRW1KH_BIT_MANIPULATION
[[gnu::flatten, gnu::target("bmi,bmi2,movbe,popcnt")]] std::optional<std::uint16_t>
ExpandWithBitManipulation(const std::uint8_t* block, std::uint8_t* dest,
                          std::uint16_t blockLength) {
  return Expand(block, dest, blockLength);
}
#endif

bool HasBitManipulation() {
#ifdef LZRW1KH_BIT_MANIPULATION
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool movbe = ecx >> 22 & 1;
  const bool popcnt = ecx >> 23 & 1;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool bmi1 = ebx >> 3 & 1;
  const bool bmi2 = ebx >> 8 & 1;
  return movbe && popcnt && bmi1 && bmi2;
#else
  return false;
#endif
}

}  // namespace

bool ProcessorRuns(ExpanderBuild build) {
  static const bool hasBitManipulation = HasBitManipulation();
  return build == ExpanderBuild::Portable || hasBitManipulation;
}

std::optional<std::uint16_t> DecompressBlockWith(ExpanderBuild build, const std::uint8_t* block,
                                                 std::uint8_t* dest, std::uint16_t blockLength) {
#ifdef LZRW1KH_BIT_MANIPULATION
  if (build == ExpanderBuild::BitManipulation) {
    return ExpandWithBitManipulation(block, dest, blockLength);
  }
#endif
  return ExpandPortable(block, dest, blockLength);
}

std::optional<std::uint16_t> DecompressBlock(const std::uint8_t* block, std::uint8_t* dest,
                                             std::uint16_t blockLength) {
  const ExpanderBuild build = ProcessorRuns(ExpanderBuild::BitManipulation)
                                  ? ExpanderBuild::BitManipulation
                                  : ExpanderBuild::Portable;
  return DecompressBlockWith(build, block, dest, blockLength);
}

}  // namespace lzrw1kh
