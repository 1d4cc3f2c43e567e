// The codec's start-up, and the codec run with its limits watched, as the
// tests need them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lzrw1kh/detail/expander_builds.h"
#include "lzrw1kh/lzrw1kh.h"
#include "lzrw1kh/side_by_side.h"
#include "tests/support/bytes.h"
#include "tests/support/watched_codec.h"

namespace testsupport {

// For a test program that compares with CompressBlock, which works in the
// HashTable that the program hands over: registered as a global environment,
// it hands one over before the first test and takes it back after the last.
class CodecEnvironment : public testing::Environment {
 public:
  void SetUp() override { lzrw1kh::UseHashTable(hashTable_.get()); }
  void TearDown() override { lzrw1kh::UseHashTable(nullptr); }

 private:
  std::unique_ptr<lzrw1kh::HashTableMemory> hashTable_ =
      std::make_unique<lzrw1kh::HashTableMemory>();
};

// The same for every test of a fixture: each test's CompressBlock works in a
// HashTable of its own, handed over before the test and taken back after.
class CodecStartedPerTest : public testing::Test {
 protected:
  void SetUp() override { lzrw1kh::UseHashTable(hashTable_.get()); }
  void TearDown() override { lzrw1kh::UseHashTable(nullptr); }

  std::unique_ptr<lzrw1kh::HashTableMemory> hashTable_ =
      std::make_unique<lzrw1kh::HashTableMemory>();
};

// Compresses `input` with CompressBlock, the source followed by bytes that
// continue it (a read past its end would change the block) and the
// destination by watched guard bytes; the block must be at most one byte
// longer than the input.
inline Bytes CompressWatched(const Bytes& input) {
  const WatchedBlock watched = CompressBlockWatched(input);
  EXPECT_LE(watched.block.size(), input.size() + 1);
  EXPECT_TRUE(watched.guardsKept) << "compressor wrote past source length + "
                                  << lzrw1kh::CompressSlack;
  return watched.block;
}

// The same for `inputs` compressed side by side, input i in memory[i].
inline std::vector<Bytes> CompressWatched(const std::vector<Bytes>& inputs,
                                          lzrw1kh::ChainMemory* memory) {
  std::vector<Bytes> blocks;
  for (const WatchedBlock& watched : CompressBlocksWatched(inputs, memory)) {
    const std::size_t i = blocks.size();
    EXPECT_LE(watched.block.size(), inputs[i].size() + 1) << "chunk " << i;
    EXPECT_TRUE(watched.guardsKept)
        << "chunk " << i << ": written past source length + " << lzrw1kh::CompressSlack;
    blocks.push_back(watched.block);
  }
  return blocks;
}

// Expands the first `length` bytes of `block`, copied to the very end of an
// allocation of their own (a read past them is caught by the sanitizers),
// into a destination with watched guard bytes after ChunkSize; with every
// build of the expander that the processor runs, which must all agree.
inline std::optional<Bytes> ExpandWatched(const Bytes& block, std::size_t length) {
  const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::max<std::size_t>(1, length)]);
  std::copy_n(block.begin(), length, exact.get());
  auto expandWith = [&](lzrw1kh::ExpanderBuild build) -> std::optional<Bytes> {
    WatchedExpansion watched = ExpandBlockWatched(build, exact.get(), length);
    EXPECT_TRUE(watched.guardsKept) << "expander wrote past ChunkSize";
    return std::move(watched.output);
  };
  const std::optional<Bytes> portable = expandWith(lzrw1kh::ExpanderBuild::Portable);
  for (const lzrw1kh::ExpanderBuild build : lzrw1kh::ExpanderBuilds) {
    if (build == lzrw1kh::ExpanderBuild::Portable || !lzrw1kh::ProcessorRuns(build)) continue;
    EXPECT_EQ(expandWith(build), portable) << "the expander's builds disagree";
  }
  return portable;
}

inline std::optional<Bytes> ExpandWatched(const Bytes& block) {
  return ExpandWatched(block, block.size());
}

// The kinds of input that send the compressor down its different roads:
// literals, short and long copies, runs, and output that grows past the input.
enum class InputKind { Incompressible, SmallAlphabet, Runs, Words, Pasted };
inline constexpr int InputKinds = 5;

// `size` bytes of one kind, drawn from `random`.
inline Bytes CodecInput(std::mt19937& random, InputKind kind, std::size_t size) {
  Bytes input(size);
  switch (kind) {
    case InputKind::Incompressible:  // stored, or given up near the end
      for (auto& b : input) b = static_cast<std::uint8_t>(random());
      break;
    case InputKind::SmallAlphabet: {  // many short matches
      const unsigned letters = 2 + random() % 6;
      for (auto& b : input) b = static_cast<std::uint8_t>('a' + random() % letters);
      break;
    }
    case InputKind::Runs:  // runs of every length around the limits, between other bytes
      for (std::size_t at = 0; at < size;) {
        const std::size_t run =
            std::min<std::size_t>(size - at, random() % 5 == 0 ? random() % 4200 : random() % 40);
        std::fill_n(input.begin() + at, run, static_cast<std::uint8_t>(random() % 3));
        at += run;
        for (std::size_t j = random() % 30; j > 0 && at < size; --j) {
          input[at++] = static_cast<std::uint8_t>(random());
        }
      }
      break;
    case InputKind::Words: {  // words repeated at all distances
      static const char* words[] = {"the ",     "input ",           "method ",          "table ",
                                    "quorvex ", "\xC8\xB7\xB6\xA8", "\xCA\xE4\xC8\xEB", "\n"};
      std::string text;
      while (text.size() < size) text += words[random() % 8];
      std::copy_n(text.begin(), size, input.begin());
      break;
    }
    case InputKind::Pasted:  // earlier stretches pasted again at random distances, mutated
      for (std::size_t i = 0; i < size; ++i) {
        const std::size_t back = 1 + random() % 5000;
        input[i] =
            i >= back && random() % 8 != 0 ? input[i - back] : static_cast<std::uint8_t>(random());
      }
      break;
  }
  return input;
}

// An input of a kind drawn from `random`.
inline Bytes CodecInput(std::mt19937& random, std::size_t size) {
  return CodecInput(random, static_cast<InputKind>(random() % InputKinds), size);
}

}  // namespace testsupport
