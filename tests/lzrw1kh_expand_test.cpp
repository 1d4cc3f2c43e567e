// The expander against a plain one written from the format, on blocks made
// to steer its fast path into every bound: runs that leave too little room
// for a whole group, copies that reach before the output, blocks that end
// inside a group or inside an item, outputs that reach ChunkSize exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lzrw1kh/lzrw1kh.h"
#include "tests/support/codec.h"
#include "tests/support/plain_expander.h"

namespace {

using lzrw1kh::ChunkSize;
using testsupport::Bytes;
using testsupport::ExpandWatched;
using testsupport::PlainExpand;

constexpr std::size_t MaxMatchForTest = 18;

// An item of a compressed block: its bytes, and whether its control bit is
// set (a copy or run item) or not (a literal).
struct Item {
  Bytes bytes;
  bool copyOrRun;
};

// A compressed block of `items`, laid out in groups of 16 under their control
// words; the last group may hold fewer.
Bytes BlockOf(const std::vector<Item>& items) {
  Bytes block = {0x40};
  for (std::size_t first = 0; first < items.size(); first += 16) {
    const std::size_t controlAt = block.size();
    block.insert(block.end(), {0, 0});
    unsigned control = 0;
    for (std::size_t i = first; i < std::min(first + 16, items.size()); ++i) {
      if (items[i].copyOrRun) control |= 0x8000u >> (i - first);
      block.insert(block.end(), items[i].bytes.begin(), items[i].bytes.end());
    }
    block[controlAt] = static_cast<std::uint8_t>(control >> 8);
    block[controlAt + 1] = static_cast<std::uint8_t>(control);
  }
  return block;
}

// A compressed block of random groups: items drawn so that literal streaks
// (some across whole groups), short and far copies, runs of every size and
// bad distances all occur.
Bytes RandomBlock(std::mt19937& random, std::size_t produced) {
  Bytes block = {0x40};
  const std::size_t groups = 1 + random() % 40;
  const unsigned literalWeight = 4 + random() % 12;
  const unsigned runWeight = random() % (17 - literalWeight);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t controlAt = block.size();
    block.push_back(0);
    block.push_back(0);
    unsigned control = 0;
    for (int item = 0; item < 16; ++item) {
      control <<= 1;
      const unsigned pick = random() % 16;
      if (pick < literalWeight) {
        block.push_back(static_cast<std::uint8_t>(random()));
        ++produced;
        continue;
      }
      control |= 1;
      if (pick < literalWeight + runWeight) {
        const unsigned count = random() % 3 == 0 ? random() % 4096 : random() % 64;
        block.push_back(0);
        block.push_back(static_cast<std::uint8_t>(count >> 8));
        block.push_back(static_cast<std::uint8_t>(count));
        block.push_back(static_cast<std::uint8_t>(random()));
        produced += count + 16;
      } else {
        // Mostly within the output so far, now and then beyond it.
        std::size_t distance = 1 + random() % std::min<std::size_t>(4095, produced + 2);
        if (random() % 4 == 0) distance = 1 + random() % 20;
        const unsigned length = random() % 16;
        block.push_back(static_cast<std::uint8_t>(distance >> 4));
        block.push_back(static_cast<std::uint8_t>(distance << 4 | length));
        produced += length + 3;
      }
    }
    block[controlAt] = static_cast<std::uint8_t>(control >> 8);
    block[controlAt + 1] = static_cast<std::uint8_t>(control);
  }
  return block;
}

TEST(Lzrw1khExpandFastPath, AgreesWithThePlainExpander) {
  std::mt19937 random(1216);
  for (int i = 0; i < 3000; ++i) {
    Bytes block = RandomBlock(random, 0);
    // Cut anywhere (inside an item, after a control word) or keep it whole.
    if (random() % 3 == 0) block.resize(1 + random() % block.size());
    SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(block.size()) + " bytes");
    const std::optional<Bytes> expected = PlainExpand(block);
    const std::optional<Bytes> got = ExpandWatched(block);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (expected) {
      ASSERT_EQ(*got, *expected);
    }
  }
}

// Blocks of nothing but the longest copies after a few literals (their
// distance as many as the literals), so that the
// fast path's widest moves meet the end of the block and of the destination
// at every offset; filled to ChunkSize with literals, or past it by one
// byte or by many (so that the block goes on after the destination is full).
TEST(Lzrw1khExpandFastPath, LongestCopiesUpToBothEnds) {
  for (std::size_t lead = 1; lead <= 40; ++lead) {
    for (std::size_t over : {0, 1, 200}) {
      SCOPED_TRACE("lead " + std::to_string(lead) + ", over " + std::to_string(over));
      std::vector<Item> items;
      std::size_t produced = 0;
      for (std::size_t i = 0; i < lead; ++i) {
        items.push_back({{static_cast<std::uint8_t>('a' + i % 26)}, false});
        ++produced;
      }
      while (produced + MaxMatchForTest <= ChunkSize) {
        // Distance `lead`, length 18.
        items.push_back(
            {{static_cast<std::uint8_t>(lead >> 4), static_cast<std::uint8_t>(lead << 4 | 0x0F)},
             true});
        produced += MaxMatchForTest;
      }
      for (; produced < ChunkSize + over; ++produced) items.push_back({{'z'}, false});
      const Bytes block = BlockOf(items);
      const std::optional<Bytes> expected = PlainExpand(block);
      ASSERT_EQ(expected.has_value(), over == 0);
      const std::optional<Bytes> got = ExpandWatched(block);
      ASSERT_EQ(got.has_value(), over == 0);
      if (expected) {
        EXPECT_EQ(*got, *expected);
      }
    }
  }
}

TEST(Lzrw1khExpandFastPath, StopsExactlyAtChunkSize) {
  // A run brings the output to a few bytes short of ChunkSize, inside the
  // fast path's group; the items after it fill it exactly, or one byte over.
  const std::size_t before = ChunkSize - 40;
  struct Case {
    const char* name;
    Bytes tail;  // items after the runs, all under the control bits below
    unsigned control;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"copy of 18 twice, 4 literals", {0x00, 0x1F, 0x00, 0x1F, 'a', 'b', 'c', 'd'}, 0xC000, true},
      {"copy of 18 twice, 5 literals",
       {0x00, 0x1F, 0x00, 0x1F, 'a', 'b', 'c', 'd', 'e'},
       0xC000,
       false},
      {"run of 40", {0x00, 0x00, 0x18, 'r'}, 0x8000, true},
      {"run of 41", {0x00, 0x00, 0x19, 'r'}, 0x8000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs of 4095 bytes and one to reach `before`, under the first group.
    Bytes block = {0x40, 0, 0};
    std::size_t produced = 0;
    int items = 0;
    while (produced < before) {
      const std::size_t count = std::min<std::size_t>(4095, before - produced);
      block.insert(block.end(), {0x00, static_cast<std::uint8_t>((count - 16) >> 8),
                                 static_cast<std::uint8_t>(count - 16), 'z'});
      produced += count;
      ++items;
    }
    // The runs' bits, then the tail's bits right after them in the group.
    const unsigned control = (0xFFFFu << (16 - items) | c.control >> items) & 0xFFFF;
    block[1] = static_cast<std::uint8_t>(control >> 8);
    block[2] = static_cast<std::uint8_t>(control);
    if (c.tail.size() > 16 - static_cast<std::size_t>(items)) {
      // Literals beyond this group continue under a second control word.
      const std::size_t first = 16 - items;
      block.insert(block.end(), c.tail.begin(), c.tail.begin() + static_cast<long>(first));
      block.insert(block.end(), {0x00, 0x00});
      block.insert(block.end(), c.tail.begin() + static_cast<long>(first), c.tail.end());
    } else {
      block.insert(block.end(), c.tail.begin(), c.tail.end());
    }
    const std::optional<Bytes> expected = PlainExpand(block);
    ASSERT_EQ(expected.has_value(), c.fits);
    const std::optional<Bytes> got = ExpandWatched(block);
    ASSERT_EQ(got.has_value(), c.fits);
    if (c.fits) {
      EXPECT_EQ(got->size(), ChunkSize);
      EXPECT_EQ(*got, *expected);
    }
  }
}

TEST(Lzrw1khExpandFastPath, RunNearTheEndInsideAGroupThatGoesOn) {
  // Runs bring the output to 144 bytes short of ChunkSize inside the first
  // group, with enough items after them in the block for the fast path; the
  // rest of that group and the groups after it are copies of 3 bytes (48
  // fill ChunkSize exactly, 49 go one copy over).
  constexpr std::size_t Copies = 48;
  const std::size_t before = ChunkSize - 3 * Copies;
  for (const std::size_t copies : {Copies, Copies + 1}) {
    SCOPED_TRACE(std::to_string(copies) + " copies");
    std::vector<Item> items;
    for (std::size_t produced = 0; produced < before;) {
      const std::size_t count = std::min<std::size_t>(4111, before - produced);
      items.push_back({{0x00, static_cast<std::uint8_t>((count - 16) >> 8),
                        static_cast<std::uint8_t>(count - 16), 'z'},
                       true});
      produced += count;
    }
    items.insert(items.end(), copies, {{0x00, 0x10}, true});  // distance 1, 3 bytes
    const Bytes block = BlockOf(items);
    const std::optional<Bytes> expected = PlainExpand(block);
    ASSERT_EQ(expected.has_value(), copies == Copies);
    const std::optional<Bytes> got = ExpandWatched(block);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(*got, *expected);
    }
  }
}

}  // namespace
