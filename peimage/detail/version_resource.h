// Rewriting a version resource (VS_VERSIONINFO) with other versions; see
// doc/pe-image.md for its layout.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "peimage/pe_image.h"

namespace peimage {

// `resource` with the fixed part's versions and their texts set as
// `version` says, every block laid out anew: each block's length covers
// its header, its key, its value and its children, each of these on a
// 32-bit boundary from the resource's start, and no padding after its last
// part; a text's value length counts its UTF-16 code units with the
// terminator. A string table that lacks a text gets it last. So the result
// depends on what the resource says, not on how its writer padded it, and
// setting the same versions again changes nothing. Raises as Image::Version
// does on a resource that does not read, and when the result would pass
// the 64 KiB that a block's length can say.
std::vector<std::uint8_t> WithVersion(std::span<const std::uint8_t> resource,
                                      const VersionSetting& version);

}  // namespace peimage
