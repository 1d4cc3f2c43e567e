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

using Bytes = std::vector<std::uint8_t>;
using lzrw1kh::ChunkSize;
using lzrw1kh::CompressSlack;

constexpr std::uint8_t Guard = 0xA5;
constexpr std::size_t GuardSize = 64;

// Inputs of one kind each: what decides the road an item takes (runs, copies
// at every distance, literals, output growing past input) in different mixes.
Bytes MakeInput(std::mt19937& random, int kind, std::size_t size) {
  Bytes input(size);
  switch (kind) {
    case 0:  // incompressible: stored, or given up near the end
      for (auto& b : input) b = static_cast<std::uint8_t>(random());
      break;
    case 1:  // three letters: short copies everywhere
      for (auto& b : input) b = static_cast<std::uint8_t>('a' + random() % 3);
      break;
    case 2:  // runs of every length between pieces of text
      for (std::size_t i = 0; i < size;) {
        const std::size_t run = random() % 5 == 0 ? random() % 5000 : random() % 40;
        const auto byte = static_cast<std::uint8_t>(random() % 4);
        for (std::size_t j = 0; j < run && i < size; ++j) input[i++] = byte;
        for (std::size_t j = random() % 30; j > 0 && i < size; --j) {
          input[i++] = static_cast<std::uint8_t>(random());
        }
      }
      break;
    default:  // earlier stretches pasted again at random distances, mutated
      for (std::size_t i = 0; i < size; ++i) {
        const std::size_t back = 1 + random() % 5000;
        input[i] =
            i >= back && random() % 8 != 0 ? input[i - back] : static_cast<std::uint8_t>(random());
      }
      break;
  }
  return input;
}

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
      inputs.push_back(MakeInput(random, static_cast<int>(random() % 4), MakeSize(random)));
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
  const Bytes chunk = MakeInput(random, 3, 20000);
  const Bytes other = MakeInput(random, 1, ChunkSize);
  Compress({other, other, other});
  const std::vector<Bytes> blocks = Compress({chunk, MakeInput(random, 2, 777)});
  EXPECT_EQ(blocks[0], Reference(chunk));
}

}  // namespace
