// The numbers of the LZRW1-KH block format and the byte-order helpers that
// read and write it. doc/block-format.md describes the format in prose; the
// section names in the comments below are its headings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzrw1kh::format {

// "The kind byte".
inline constexpr std::uint8_t KindStored = 0x80;
inline constexpr std::uint8_t KindCompressed = 0x40;
inline constexpr std::size_t KindSize = 1;

// "Groups and control words": the first control word follows the kind byte.
inline constexpr std::size_t ControlWordSize = 2;
inline constexpr std::size_t FirstItemOffset = KindSize + ControlWordSize;
inline constexpr unsigned ItemsPerGroup = 16;
inline constexpr unsigned ControlTopBit = 0x8000;
inline constexpr unsigned ControlMask = 0xFFFF;

// "Items": copy items.
inline constexpr std::size_t CopyItemSize = 2;
inline constexpr unsigned MinMatch = 3;
inline constexpr unsigned MaxMatch = 18;
inline constexpr unsigned MaxDistance = 4095;
inline constexpr unsigned DistanceShift = 4;
inline constexpr unsigned LengthMask = 0x0F;

// "Items": run items. The count field holds 12 bits above MinRun; the
// compressor never fills it beyond MaxRun.
inline constexpr std::size_t RunItemSize = 4;
inline constexpr unsigned MinRun = 16;
inline constexpr unsigned MaxRun = 4095;

// "The hash table".
inline constexpr std::size_t HashEntries = 4096;
inline constexpr std::uint16_t EmptyEntry = 0xFFFF;
inline constexpr std::uint32_t HashMultiplier = 40543;
inline constexpr unsigned HashShift = 4;

inline unsigned read_be16(const std::uint8_t* bytes) {
  return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

inline void write_be16(std::uint8_t* bytes, unsigned value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 8);
  bytes[1] = static_cast<std::uint8_t>(value);
}

// The table index of the three bytes a, b, c: bits 4 to 15 of the product.
// Only the low 16 bits of the product decide them, so 16-bit arithmetic,
// which the compiler can do for many positions at once, gives the same index.
inline unsigned HashIndex(unsigned a, unsigned b, unsigned c) {
  const auto v = static_cast<std::uint16_t>(a << 8 ^ b << 4 ^ c);
  const auto product = static_cast<std::uint16_t>(std::uint32_t{v} * HashMultiplier);
  return product >> HashShift;
}

}  // namespace lzrw1kh::format
