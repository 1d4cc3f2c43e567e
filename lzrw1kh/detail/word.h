// Machine-word access to byte strings, for comparing and copying several
// bytes at once. Loads and stores go through memcpy, so alignment does not
// matter; the byte order of the machine only decides which end of a word
// difference holds the first differing byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lzrw1kh::word {

using Word = std::size_t;
inline constexpr std::size_t WordSize = sizeof(Word);

inline Word Load(const std::uint8_t* bytes) {
  Word value;
  std::memcpy(&value, bytes, WordSize);
  return value;
}

// The word whose every byte is `byte`.
inline Word Broadcast(std::uint8_t byte) { return byte * (~Word{0} / 0xFF); }

// The number of equal bytes at the start of two words that differ.
inline unsigned EqualLeadingBytes(Word difference) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(difference)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(difference)) / 8;
  }
}

// Copies exactly N bytes; a fixed N lets the compiler use whole registers.
template <std::size_t N>
inline void Copy(std::uint8_t* to, const std::uint8_t* from) {
  std::memcpy(to, from, N);
}

}  // namespace lzrw1kh::word
