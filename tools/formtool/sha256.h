// SHA-256 (FIPS 180-4), for printing what a command wrote in the form that
// sha256sum prints, so that a reviewer can compare builds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace formtool {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace formtool
