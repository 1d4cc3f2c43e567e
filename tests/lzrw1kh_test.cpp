#include "lzrw1kh/lzrw1kh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/codec.h"
#include "tests/support/expect.h"
#include "tests/support/reference_compressor.h"

namespace {

using namespace testsupport;
using lzrw1kh::ChunkSize;

Bytes Repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

Bytes Times(const Bytes& part, std::size_t count) {
  Bytes all;
  for (std::size_t i = 0; i < count; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class Lzrw1kh : public testsupport::CodecStartedPerTest {};

struct CompressCase {
  const char* name;
  Bytes input;
  const char* block;
};

const Bytes AToT = Text("ABCDEFGHIJKLMNOPQRST");
const Bytes Abc = Text("abc");

std::vector<CompressCase> CompressCases() {
  return {
      {"empty", {}, "80"},
      {"one byte", Text("a"), "80 61"},
      {"two bytes", Text("ab"), "80 61 62"},
      {"three bytes", Text("abc"), "80 61 62 63"},
      {"5 x a", Repeat('a', 5), "80 61 61 61 61 61"},
      {"6 x a", Repeat('a', 6), "40 40 00 61 00 12"},
      {"7 x a", Repeat('a', 7), "40 40 00 61 00 13"},
      {"15 x x", Repeat('x', 15), "40 40 00 78 00 1B"},
      {"16 x x", Repeat('x', 16), "40 80 00 00 00 00 78"},
      {"20 x x", Repeat('x', 20), "40 80 00 00 00 04 78"},
      {"4095 x x", Repeat('x', 4095), "40 80 00 00 0F EF 78"},
      {"4096 x x", Repeat('x', 4096), "40 80 00 00 0F EF 78 78"},
      {"4110 x x", Repeat('x', 4110), "40 A0 00 00 0F EF 78 78 00 1B"},
      {"4111 x x", Repeat('x', 4111), "40 C0 00 00 0F EF 78 00 00 00 78"},
      {"5000 x x", Repeat('x', 5000), "40 C0 00 00 0F EF 78 00 03 79 78"},
      {"abc x 4", Times(Abc, 4), "40 10 00 61 62 63 00 36"},
      {"A-T x 3", Times(AToT, 3),
       "40 00 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 0E 00 51 52 53 54 "
       "01 4F 01 4F 02 81"},
      // The same four bytes 4095 and 4096 positions apart; the run between
      // them enters nothing into the table.
      {"distance 4095", Concat({Text("abcd"), Repeat(0, 4091), Text("abcd")}),
       "40 0C 00 61 62 63 64 00 0F EB 00 FF F1"},
      {"distance 4096", Concat({Text("abcd"), Repeat(0, 4092), Text("abcd")}),
       "40 08 00 61 62 63 64 00 0F EC 00 61 62 63 64"},
      // Positions from 32768 on are entered but never come back as
      // candidates, so the repeats of abc there stay literal items...
      {"no candidates from 32768", Concat({Repeat(0, 32768), Times(Abc, 5)}),
       "40 FF 40 00 0F EF 00 00 0F EF 00 00 0F EF 00 00 0F EF 00 00 0F EF 00 "
       "00 0F EF 00 00 0F EF 00 00 0F EF 00 00 00 14 61 62 63 61 62 63 "
       "00 00 61 62 63 61 62 63 61 62 63"},
      // ...while a copy from 32768 back to a position below it is made.
      {"copy from 32768 to 32000",
       Concat({Repeat(0, 32000), Text("WXYZ"), Repeat(0, 764), Text("WXYZ")}),
       "40 FF 0C 00 0F EF 00 00 0F EF 00 00 0F EF 00 00 0F EF 00 00 0F EF 00 "
       "00 0F EF 00 00 0F EF 00 00 0C F7 00 57 58 59 5A 00 02 EC 00 30 01"},
  };
}

TEST_F(Lzrw1kh, CompressesToTheExactBlock) {
  for (const CompressCase& c : CompressCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.input.size(), ChunkSize);
    const Bytes block = CompressWatched(c.input);
    EXPECT_EQ(block, Hex(c.block));
    EXPECT_EQ(block, ReferenceCompress(c.input));
    EXPECT_EQ(ExpandWatched(block), c.input);
  }
}

struct ExpandCase {
  const char* name;
  Bytes block;
  std::optional<Bytes> output;
};

// Seven runs of 4111 and one of 4006 fill the destination exactly; one more
// byte of run overflows it. `then` follows the eighth run, as items whose
// kinds the second control byte gives.
Bytes RunsOf(std::size_t lastCount, std::uint8_t laterItems = 0x00, const Bytes& then = {}) {
  Bytes block = Hex("40 FF");
  block.push_back(laterItems);
  for (int i = 0; i < 7; ++i) block.insert(block.end(), {0x00, 0x0F, 0xFF, 0x33});
  const std::size_t field = lastCount - 16;
  block.insert(block.end(), {0x00, static_cast<std::uint8_t>(field >> 8),
                             static_cast<std::uint8_t>(field), 0x33});
  return Concat({block, then});
}

// Enough bytes behind an item that the expander takes its quick way through
// the group, where it checks each item with less care.
const Bytes FarFromTheEnd = Repeat(0, 100);

std::vector<ExpandCase> ExpandCases() {
  Bytes stored = Concat({Hex("80"), Repeat(0x5A, ChunkSize)});
  Bytes storedTooLong = Concat({Hex("80"), Repeat(0x5A, ChunkSize + 1)});
  Bytes sixteenLiterals = Concat({Hex("40 00 00"), Repeat('q', 16)});
  return {
      {"empty block", {}, Bytes{}},
      {"kind byte alone", Hex("80"), Bytes{}},
      {"stored", Hex("80 01 02 03"), Hex("01 02 03")},
      {"compressed kind, no items", Hex("40 FF FF"), Bytes{}},
      {"compressed kind, two bytes", Hex("40 FF"), Bytes{}},
      {"any kind but 0x80 is compressed", Hex("41 00 00 61"), Text("a")},
      {"run count above what is written", Hex("40 80 00 00 0F FF 78"), Repeat('x', 4111)},
      {"overlapping copy", Hex("40 40 00 61 00 1F"), Repeat('a', 19)},
      {"stored block of ChunkSize", stored, Repeat(0x5A, ChunkSize)},
      {"runs filling ChunkSize", RunsOf(4006), Repeat(0x33, ChunkSize)},
      {"sixteen literals, then nothing", sixteenLiterals, Repeat('q', 16)},
      {"copy before any output", Hex("40 80 00 00 10"), std::nullopt},
      {"copy reaching before the output", Hex("40 40 00 61 00 20"), std::nullopt},
      {"run item cut short", Hex("40 80 00 00 0F"), std::nullopt},
      {"copy item cut short", Hex("40 40 00 61 00"), std::nullopt},
      {"control word cut short", Concat({sixteenLiterals, Hex("00")}), std::nullopt},
      {"control word without item", Concat({sixteenLiterals, Hex("00 00")}), std::nullopt},
      {"runs beyond ChunkSize", RunsOf(4007), std::nullopt},
      {"runs beyond ChunkSize, far from the end", RunsOf(4007, 0x00, FarFromTheEnd), std::nullopt},
      {"literal after ChunkSize", RunsOf(4006, 0x00, Hex("61")), std::nullopt},
      {"copy reaching beyond ChunkSize", RunsOf(4004, 0x80, Hex("00 10")), std::nullopt},
      {"copy ending at ChunkSize", RunsOf(4003, 0x80, Hex("00 10")), Repeat(0x33, ChunkSize)},
      {"copy before any output, far from the end", Concat({Hex("40 80 00 FF F0"), FarFromTheEnd}),
       std::nullopt},
      {"stored block beyond ChunkSize", storedTooLong, std::nullopt},
  };
}

TEST(Lzrw1khExpand, ExpandsOrRejects) {
  for (const ExpandCase& c : ExpandCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpandWatched(c.block), c.output);
  }
}

TEST(Lzrw1khExpand, ReadsNothingPastTheBlockLength) {
  // Blocks that end in a copy or run item: one byte less cuts that item,
  // although the missing byte stands right behind in memory.
  const char* blocks[] = {
      "40 40 00 61 00 12",
      "40 80 00 00 0F EF 78",
      "40 C0 00 00 0F EF 78 00 00 00 78",
      "40 10 00 61 62 63 00 36",
      "40 0C 00 61 62 63 64 00 0F EB 00 FF F1",
  };
  for (const char* hex : blocks) {
    SCOPED_TRACE(hex);
    const Bytes block = Hex(hex);
    ASSERT_TRUE(ExpandWatched(block).has_value());
    EXPECT_EQ(ExpandWatched(block, block.size() - 1), std::nullopt);
  }
}

Bytes RandomInput(std::mt19937& random) {
  std::size_t size = std::uniform_int_distribution<std::size_t>(0, ChunkSize)(random);
  if (size % 3 == 0) size %= 64;  // short inputs, where the edges are
  return CodecInput(random, size);
}

TEST_F(Lzrw1kh, MatchesTheReferenceAndRoundTrips) {
  std::mt19937 random(20240611);
  for (int i = 0; i < 400; ++i) {
    const Bytes input = RandomInput(random);
    SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(input.size()) + " bytes");
    const Bytes block = CompressWatched(input);
    ASSERT_EQ(block, ReferenceCompress(input));
    ASSERT_EQ(ExpandWatched(block), input);
  }
}

TEST_F(Lzrw1kh, RoundTripsEverySizeUpTo300) {
  std::mt19937 random(7);
  for (std::size_t size = 0; size <= 300; ++size) {
    Bytes input(size);
    for (auto& b : input) b = static_cast<std::uint8_t>('a' + random() % 3);
    SCOPED_TRACE(size);
    const Bytes block = CompressWatched(input);
    ASSERT_EQ(block, ReferenceCompress(input));
    ASSERT_EQ(ExpandWatched(block), input);
  }
}

TEST_F(Lzrw1kh, EachBlockStandsAlone) {
  // The table left by one compression must not change the next.
  const Bytes first = Times(Text("quorvex table "), 500);
  const Bytes second = Times(Text("table quorvex "), 300);
  const Bytes alone = CompressWatched(second);
  CompressWatched(first);
  EXPECT_EQ(CompressWatched(second), alone);
}

TEST_F(Lzrw1kh, StoresWhatDoesNotShrink) {
  std::mt19937 random(99);
  Bytes input(ChunkSize);
  for (auto& b : input) b = static_cast<std::uint8_t>(random());
  const Bytes block = CompressWatched(input);
  ASSERT_EQ(block.size(), lzrw1kh::MaxBlockSize);
  EXPECT_EQ(block[0], 0x80);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), block.begin() + 1));
  EXPECT_EQ(ExpandWatched(block), input);
}

// CompressBlock works in the HashTable that the program handed over, its
// 8192 bytes and not one more, and in no memory of the process besides:
// after worked example 1 the table holds the positions last looked up
// (a b c at 3, b c a at 1, c a b at 2) and nothing else, the memory right
// after the table is left alone (the index of every position is the
// compression's own), and so is a table handed over before.
TEST(Lzrw1khHashTable, IsTheMemoryTheProgramHandedOver) {
  constexpr std::uint16_t Untouched = 0x5555;
  struct TableAndAfter {
    lzrw1kh::HashTableMemory table;
    std::uint16_t after[lzrw1kh::ChunkSize];
  };
  const auto fill = [&](TableAndAfter& memory) {
    std::fill(std::begin(memory.table.entries), std::end(memory.table.entries), Untouched);
    std::fill(std::begin(memory.after), std::end(memory.after), Untouched);
  };
  const auto untouched = [&](const std::uint16_t* from, const std::uint16_t* to) {
    return std::all_of(from, to, [&](std::uint16_t word) { return word == Untouched; });
  };
  const Bytes input = Times(Abc, 4);
  Bytes block(input.size() + lzrw1kh::CompressSlack);
  const auto first = std::make_unique<TableAndAfter>();
  const auto second = std::make_unique<TableAndAfter>();
  fill(*first);
  fill(*second);
  for (TableAndAfter* memory : {first.get(), second.get()}) {
    lzrw1kh::UseHashTable(&memory->table);
    ASSERT_EQ(lzrw1kh::CompressBlock(input.data(), block.data(),
                                     static_cast<std::uint16_t>(input.size())),
              8u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), Hex("40 10 00 61 62 63 00 36"));
    const std::uint16_t* table = memory->table.entries;
    EXPECT_EQ(table[0xABD], 3);
    EXPECT_EQ(std::count_if(std::begin(memory->table.entries), std::end(memory->table.entries),
                            [](std::uint16_t e) { return e != 0xFFFF; }),
              3);
    EXPECT_TRUE(untouched(std::begin(memory->after), std::end(memory->after)))
        << "a compression wrote past the HashTableBytes handed over";
    if (memory == first.get()) fill(*first);
  }
  lzrw1kh::UseHashTable(nullptr);
  EXPECT_TRUE(untouched(std::begin(first->table.entries), std::end(first->table.entries)) &&
              untouched(std::begin(first->after), std::end(first->after)))
      << "a compression wrote into a HashTable handed over before";
}

}  // namespace
