#include "lzrw1kh/side_by_side.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzrw1kh/lzrw1kh.h"
#include "tests/support/codec.h"
#include "tests/support/reference_compressor.h"

namespace {

using namespace testsupport;
using lzrw1kh::ChunkSize;

std::size_t MakeSize(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return ChunkSize;
    case 1: return random() % 80;  // around the end of the branch-free road
    case 2: return ChunkSize - random() % 40;
    default: return random() % (ChunkSize + 1);
  }
}

class SideBySide : public testsupport::CodecStartedPerTest {
 protected:
  // Compresses the inputs side by side, each source followed by bytes that
  // continue it (a read past its end would change the block) and each
  // destination by watched guard bytes.
  std::vector<Bytes> Compress(const std::vector<Bytes>& inputs) {
    return CompressWatched(inputs, memory_.get());
  }

  std::unique_ptr<lzrw1kh::ChainMemory[]> memory_{new lzrw1kh::ChainMemory[lzrw1kh::MaxSideBySide]};
};

TEST_F(SideBySide, BothRoadsGiveThePlainBlocks) {
  // The same chunks side by side, in every count, and one at a time through
  // CompressBlock.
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
      const Bytes plain = ReferenceCompress(inputs[i]);
      ASSERT_EQ(blocks[i], plain) << "side by side";
      ASSERT_EQ(CompressWatched(inputs[i]), plain) << "CompressBlock";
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
  EXPECT_EQ(blocks[0], ReferenceCompress(chunk));
}

}  // namespace
