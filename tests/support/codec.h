// What the tests that build FileData payloads share: the codec started once
// per test program, and 32-bit little-endian fields as bytes of a string.
#pragma once

#include <cstdint>
#include <string>

#include "lzrw1kh/lzrw1kh.h"

namespace testsupport {

// The codec's start-up step runs once in a process; packing needs it.
inline void StartCodec() {
  static const bool started = (lzrw1kh::StartUp(), true);
  (void)started;
}

inline std::string Le32(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

}  // namespace testsupport
