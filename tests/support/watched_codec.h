// The codec run with its limits watched, for the tests and the fuzz targets
// alike (so no test framework here): guard bytes after every destination's
// room, and sources and blocks that end where a read past them shows.
// tests/support/codec.h turns what these find into test failures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lzrw1kh/detail/expander_builds.h"
#include "lzrw1kh/lzrw1kh.h"
#include "lzrw1kh/side_by_side.h"
#include "tests/support/bytes.h"

namespace testsupport {

// The byte after a destination's room, and how many of them are watched.
inline constexpr std::uint8_t Guard = 0xA5;
inline constexpr std::size_t GuardSize = 64;

// Whether dest[from, end) still holds nothing but Guard.
inline bool GuardsKept(const Bytes& dest, std::size_t from) {
  return std::all_of(dest.begin() + static_cast<std::ptrdiff_t>(from), dest.end(),
                     [](std::uint8_t b) { return b == Guard; });
}

// How a watched source ends. Continued: bytes that continue it (its last
// byte again) follow, so that a read past its end changes the block, with or
// without a sanitizer. Exact: its allocation ends with it, so that the
// sanitizers see any read past it.
enum class SourceEnd { Continued, Exact };

// A block made with the compressor watched; guardsKept is false when the
// compressor wrote past source length + CompressSlack.
struct WatchedBlock {
  Bytes block;
  bool guardsKept;
};

// The sources and destinations of watched compressions, each destination
// with GuardSize guard bytes after its room.
class WatchedJobs {
 public:
  WatchedJobs(std::span<const Bytes> inputs, SourceEnd end) {
    for (const Bytes& input : inputs) {
      Bytes source = input;
      if (end == SourceEnd::Continued) {
        source.resize(input.size() + GuardSize, input.empty() ? 0 : input.back());
      }
      sources_.push_back(std::move(source));
      dests_.emplace_back(input.size() + lzrw1kh::CompressSlack + GuardSize, Guard);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      jobs_.push_back(
          {sources_[i].data(), dests_[i].data(), static_cast<std::uint16_t>(inputs[i].size()), 0});
    }
  }

  std::vector<lzrw1kh::BlockJob>& Jobs() { return jobs_; }

  std::vector<WatchedBlock> Blocks() const {
    std::vector<WatchedBlock> blocks;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      const lzrw1kh::BlockJob& job = jobs_[i];
      const bool kept = GuardsKept(dests_[i], job.length + lzrw1kh::CompressSlack);
      const Bytes& dest = dests_[i];
      blocks.push_back(
          {Bytes(dest.begin(), dest.begin() + std::min<std::size_t>(job.blockLength, dest.size())),
           kept});
    }
    return blocks;
  }

 private:
  std::vector<Bytes> sources_, dests_;
  std::vector<lzrw1kh::BlockJob> jobs_;
};

// `input` compressed with CompressBlock (the codec must be started).
inline WatchedBlock CompressBlockWatched(std::span<const std::uint8_t> input,
                                         SourceEnd end = SourceEnd::Continued) {
  const Bytes one[] = {Bytes(input.begin(), input.end())};
  WatchedJobs watched(one, end);
  lzrw1kh::BlockJob& job = watched.Jobs()[0];
  job.blockLength = lzrw1kh::CompressBlock(job.source, job.dest, job.length);
  return watched.Blocks()[0];
}

// `inputs` (1 to MaxSideBySide of them) compressed side by side, input i in
// memory[i].
inline std::vector<WatchedBlock> CompressBlocksWatched(std::span<const Bytes> inputs,
                                                       lzrw1kh::ChainMemory* memory,
                                                       SourceEnd end = SourceEnd::Continued) {
  WatchedJobs watched(inputs, end);
  lzrw1kh::CompressBlocks(watched.Jobs().data(), watched.Jobs().size(), memory);
  return watched.Blocks();
}

// An expansion made with the expander watched; guardsKept is false when the
// expander wrote past its ChunkSize destination.
struct WatchedExpansion {
  std::optional<Bytes> output;
  bool guardsKept;
};

// block[0, length) expanded with `build`, which the processor must run. The
// block is read where it stands: the caller decides how it ends.
inline WatchedExpansion ExpandBlockWatched(lzrw1kh::ExpanderBuild build, const std::uint8_t* block,
                                           std::size_t length) {
  Bytes dest(lzrw1kh::ChunkSize + GuardSize, Guard);
  const auto expanded =
      lzrw1kh::DecompressBlockWith(build, block, dest.data(), static_cast<std::uint16_t>(length));
  const bool kept = GuardsKept(dest, lzrw1kh::ChunkSize);
  if (!expanded) return {std::nullopt, kept};
  dest.resize(*expanded);
  return {std::move(dest), kept};
}

}  // namespace testsupport
