// SHA-256 (FIPS 180-4), for printing what a command wrote in the form that
// sha256sum prints, so that a reviewer can compare builds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace formtool {

// The digest of bytes handed over in pieces, for a file too large to hold.
class Sha256 {
 public:
  void Add(std::span<const std::uint8_t> bytes);
  // The digest of everything added, as 64 lower-case hexadecimal digits;
  // nothing may be added afterwards.
  std::string Hex();

 private:
  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t inBlock_ = 0;
  std::uint64_t length_ = 0;
};

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace formtool
