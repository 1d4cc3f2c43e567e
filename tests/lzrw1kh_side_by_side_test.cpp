#include "lzrw1kh/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzrw1kh/lzrw1kh.h"
#include "platform/runtime/exit_chain.h"
#include "tests/support/codec.h"

namespace {

using namespace testsupport;
using lzrw1kh::ChunkSize;
using lzrw1kh::CompressSlack;

constexpr std::uint8_t Guard = 0xA5;
constexpr std::size_t GuardSize = 64;

std::size_t MakeSize(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return ChunkSize;
    case 1: return random() % 80;  // around the end of the branch-free road
    case 2: return ChunkSize - random() % 40;
    default: return random() % (ChunkSize + 1);
  }
}

// The block the one-chunk compressor makes.
Bytes Reference(const Bytes& input) {
  Bytes dest(input.size() + CompressSlack);
  const std::uint16_t length =
      lzrw1kh::CompressBlock(input.data(), dest.data(), static_cast<std::uint16_t>(input.size()));
  dest.resize(length);
  return dest;
}

class SideBySide : public testsupport::CodecStartedPerTest {
 protected:
  // Compresses the inputs side by side, each source followed by bytes that
  // continue it (a read past its end would change the block) and each
  // destination by watched guard bytes.
  std::vector<Bytes> Compress(const std::vector<Bytes>& inputs) {
    std::vector<Bytes> sources, dests;
    std::vector<lzrw1kh::BlockJob> jobs;
    for (const Bytes& input : inputs) {
      Bytes source = input;
      source.resize(input.size() + GuardSize, input.empty() ? 0 : input.back());
      sources.push_back(std::move(source));
      dests.emplace_back(input.size() + CompressSlack + GuardSize, Guard);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      jobs.push_back(
          {sources[i].data(), dests[i].data(), static_cast<std::uint16_t>(inputs[i].size()), 0});
    }
    lzrw1kh::CompressBlocks(jobs.data(), jobs.size(), memory_.get());
    std::vector<Bytes> blocks;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_TRUE(std::all_of(dests[i].begin() + inputs[i].size() + CompressSlack, dests[i].end(),
                              [](std::uint8_t b) { return b == Guard; }))
          << "chunk " << i << ": written past source length + " << CompressSlack;
      dests[i].resize(jobs[i].blockLength);
      blocks.push_back(dests[i]);
    }
    return blocks;
  }

  std::unique_ptr<lzrw1kh::ChainMemory[]> memory_{new lzrw1kh::ChainMemory[lzrw1kh::MaxSideBySide]};
};

TEST_F(SideBySide, GivesTheOneChunkBlocks) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 150; ++round) {
    const std::size_t count = 1 + round % lzrw1kh::MaxSideBySide;
    std::vector<Bytes> inputs;
    for (std::size_t i = 0; i < count; ++i) {
      inputs.push_back(CodecInput(random, MakeSize(random)));
    }
    const std::vector<Bytes> blocks = Compress(inputs);
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", chunk " + std::to_string(i) + " of " +
                   std::to_string(count) + ", " + std::to_string(inputs[i].size()) + " bytes");
      ASSERT_EQ(blocks[i], Reference(inputs[i]));
    }
  }
}

TEST_F(SideBySide, LeavesNoTraceForTheNextCall) {
  // The chains' tables and the group count shared between them must start
  // afresh: the same chunk gives the same block whatever ran beside it before.
  std::mt19937 random(5);
  const Bytes chunk = CodecInput(random, InputKind::Pasted, 20000);
  const Bytes other = CodecInput(random, InputKind::SmallAlphabet, ChunkSize);
  Compress({other, other, other});
  const std::vector<Bytes> blocks = Compress({chunk, CodecInput(random, InputKind::Runs, 777)});
  EXPECT_EQ(blocks[0], Reference(chunk));
}

}  // namespace
