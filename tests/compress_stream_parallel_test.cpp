// Pack's side-by-side and threaded roads against the stream that compressing
// one chunk at a time with CompressBlock gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compressstream/compress_stream.h"
#include "lzrw1kh/lzrw1kh.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tests/support/bytes.h"
#include "tests/support/codec.h"

namespace {

using namespace testsupport;
using compressstream::TCompressStream;
using lzrw1kh::ChunkSize;

testing::Environment* const codecEnvironment =
    testing::AddGlobalTestEnvironment(new testsupport::CodecEnvironment);

// The chunks of `input`, one CompressBlock each, as they stand in a stream.
Bytes ReferenceChunks(const Bytes& input) {
  Bytes chunks;
  for (std::size_t at = 0; at < input.size(); at += ChunkSize) {
    const std::size_t n = std::min(ChunkSize, input.size() - at);
    Bytes block(n + lzrw1kh::CompressSlack);
    block.resize(
        lzrw1kh::CompressBlock(input.data() + at, block.data(), static_cast<std::uint16_t>(n)));
    chunks = std::move(chunks) + Le32(static_cast<std::uint32_t>(block.size()));
    chunks = std::move(chunks) + block;
  }
  return chunks;
}

Bytes ReferenceStream(const Bytes& input) {
  const Bytes chunks = ReferenceChunks(input);
  Bytes stream = {'K', 'W', 'Z', 'R', '1', '0'};
  stream = std::move(stream) + Le32(static_cast<std::uint32_t>(chunks.size()));
  stream = std::move(stream) + chunks;
  return stream;
}

// Chunks of different kinds one after the other, so that chains beside each
// other take different roads: text-like repeats, runs, noise (stored).
Bytes Input(std::size_t chunks, std::size_t last, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes input;
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t size = c + 1 == chunks ? last : ChunkSize;
    const unsigned kind = random() % 3;
    for (std::size_t i = 0; i < size; ++i) {
      std::uint8_t byte = static_cast<std::uint8_t>(random());
      if (kind == 0 && input.size() > 3000 && random() % 6 != 0) {
        byte = input[input.size() - 1 - random() % 3000];
      } else if (kind == 1 && !input.empty() && random() % 40 != 0) {
        byte = input.back();
      }
      input.push_back(byte);
    }
  }
  return input;
}

TEST(CompressStreamParallel, GivesTheOneChunkAtATimeStream) {
  const std::size_t lastSizes[] = {ChunkSize, ChunkSize - 1, 1000, 2};
  std::uint32_t seed = 1;
  for (std::size_t chunks = 0; chunks <= 7; ++chunks) {
    for (std::size_t last : lastSizes) {
      if (chunks == 0 && last != ChunkSize) continue;
      const Bytes input = Input(chunks, last, seed++);
      const Bytes expected = ReferenceStream(input);
      for (unsigned threads : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(std::to_string(chunks) + " chunks, the last " + std::to_string(last) +
                     " bytes, " + std::to_string(threads) + " threads");
        platform::TMemoryStream source(input), dest;
        TCompressStream(threads).Pack(source, dest, static_cast<std::int32_t>(input.size()));
        ASSERT_EQ(AsBytes(dest.Bytes()), expected);
      }
    }
  }
}

TEST(CompressStreamParallel, WritesTheChunksReadBeforeASourceRunsDry) {
  // As one chunk at a time: the chunks read go out, Total stays 0, then the
  // error. Cut inside a round of one thread and of three.
  for (std::size_t chunks : {2u, 4u, 8u}) {
    const Bytes present = Input(chunks, ChunkSize, 40 + static_cast<std::uint32_t>(chunks));
    Bytes expected = {'K', 'W', 'Z', 'R', '1', '0', 0, 0, 0, 0};
    expected = std::move(expected) + ReferenceChunks(present);
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(chunks) + " chunks, " + std::to_string(threads) + " threads");
      platform::TMemoryStream source(present), dest;
      TCompressStream stream;
      stream.Threads = threads;
      EXPECT_THROW(stream.Pack(source, dest, static_cast<std::int32_t>(present.size() + 1)),
                   platform::EReadError);
      EXPECT_EQ(AsBytes(dest.Bytes()), expected);
    }
  }
}

// Nothing of the process chooses for a stream: one that is not told packs in
// the calling thread.
TEST(CompressStreamParallel, PacksOnOneThreadUnlessTold) {
  EXPECT_EQ(TCompressStream().Threads, 1u);
  EXPECT_EQ(TCompressStream(3).Threads, 3u);
}

TEST(CompressStreamParallel, TakesThreadCountsOutsideTheRangeAsTheNearest) {
  const Bytes input = Input(5, 700, 99);
  const Bytes expected = ReferenceStream(input);
  for (unsigned threads : {0u, TCompressStream::MaxThreads + 1}) {
    SCOPED_TRACE(threads);
    platform::TMemoryStream source(input), dest;
    TCompressStream stream;
    stream.Threads = threads;
    stream.Pack(source, dest, static_cast<std::int32_t>(input.size()));
    EXPECT_EQ(AsBytes(dest.Bytes()), expected);
  }
}

}  // namespace
