// The expander is compiled twice: once for any processor, and on x86 once
// more for processors with the bit-manipulation instructions of the last
// decade (BMI1, BMI2, MOVBE and POPCNT), with which clearing a step's lowest
// set bit and reading its item big-endian take an instruction less each.
// DecompressBlock runs that build wherever the processor has them, and the
// other elsewhere.
//
// Both builds are reachable by name, so that the tests and the fuzz targets
// check each one that the processor at hand runs.
#pragma once

#include <cstdint>
#include <optional>

namespace lzrw1kh {

enum class ExpanderBuild { Portable, BitManipulation };
inline constexpr ExpanderBuild ExpanderBuilds[] = {ExpanderBuild::Portable,
                                                   ExpanderBuild::BitManipulation};

// Whether this processor runs `build`; always true for Portable.
bool ProcessorRuns(ExpanderBuild build);

// DecompressBlock with `build`, which the processor must run.
std::optional<std::uint16_t> DecompressBlockWith(ExpanderBuild build, const std::uint8_t* block,
                                                 std::uint8_t* dest, std::uint16_t blockLength);

}  // namespace lzrw1kh
