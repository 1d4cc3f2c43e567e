/*
 * Checks the packed stream format from both ends: exact bytes for small inputs, round trips for
 * large ones, and the error, output and stream positions left behind when a stream is short,
 * foreign or corrupt. A stream is a six-byte signature and a four-byte little-endian Total, then
 * chunks that each carry a four-byte BlockSize and a block. Helpers build such streams by hand or
 * through Pack, and Unpack runs every stream through two kinds of source and compares the results.
 * Random data comes from seeded generators, so a failing case can be repeated.
 */
#include "compressstream/compress_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lzrw1kh/lzrw1kh.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tests/support/bytes.h"
#include "tests/support/expect.h"
#include "tests/support/unpack_roads.h"

namespace {

using namespace testsupport;
using compressstream::TCompressStream;
using lzrw1kh::ChunkSize;

// One chunk as it stands in a stream: its BlockSize, then the block.
Bytes Chunk(const std::string& blockHex) {
  const Bytes block = Hex(blockHex);
  // BlockSize counts the block alone, not its own four bytes. An empty string gives BlockSize 0
  // and nothing after it.
  return Concat({Le32(static_cast<std::uint32_t>(block.size())), block});
}

// The total is taken as given and not checked against what follows, so a test can declare too
// little, too much or a negative size.
Bytes Header(std::uint32_t total) { return Concat({Text("KWZR10"), Le32(total)}); }

// A mix of runs, repeats and noise, so that blocks of every kind occur.
Bytes Sample(std::size_t size, std::uint32_t seed) {
  // The engine's raw output is reduced with % because the standard fixes that sequence for a seed,
  // while the results of its distributions may differ between libraries.
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    const std::size_t piece = random() % 300 + 1;
    switch (random() % 3) {
      case 0: bytes.insert(bytes.end(), piece, static_cast<std::uint8_t>(random())); break;
      case 1:
        // A repeat needs more bytes than it copies: this keeps the modulus below above zero and
        // from + piece inside what exists. Otherwise the piece falls through to noise.
        if (bytes.size() > piece) {
          const std::size_t from = random() % (bytes.size() - piece);
          for (std::size_t i = 0; i < piece; ++i) bytes.push_back(bytes[from + i]);
          break;
        }
        [[fallthrough]];
      default:
        for (std::size_t i = 0; i < piece; ++i)
          bytes.push_back(static_cast<std::uint8_t>(random()));
    }
  }
  // The last piece may overshoot by up to 299 bytes, so the surplus is cut off here.
  bytes.resize(size);
  return bytes;
}

Bytes Noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// The count is separate from the input's length, because Pack treats it as the least the source
// must deliver, not as an exact limit.
Bytes Pack(const Bytes& input, std::int32_t count) {
  platform::TMemoryStream source(input), dest;
  TCompressStream().Pack(source, dest, count);
  return AsBytes(dest.Bytes());
}

Bytes Pack(const Bytes& input) { return Pack(input, static_cast<std::int32_t>(input.size())); }

// Unpacks from memory in place, and again through buffers; both must come
// out the same, whatever the stream holds.
Unpacked Unpack(const Bytes& packed) {
  // Each run gets its own streams over the same bytes, so neither can disturb the other's
  // positions. The in-place result stands for both once they compare equal.
  const Unpacked inPlace = UnpackWith<platform::TMemoryStream>(packed);
  const Unpacked copied = UnpackWith<TCopiedMemoryStream>(packed);
  EXPECT_EQ(inPlace.output, copied.output);
  EXPECT_EQ(inPlace.error, copied.error);
  EXPECT_EQ(inPlace.sourcePosition, copied.sourcePosition);
  return inPlace;
}

// The expansion length of each chunk of a packed stream.
std::vector<std::size_t> ChunkExpansions(const Bytes& packed) {
  std::vector<std::size_t> lengths;
  Bytes expansion(ChunkSize);
  // Starts behind the ten header bytes and steps from BlockSize to BlockSize. For a 22-byte stream
  // with one 8-byte block, at goes from 10 to 10 + 4 + 8 = 22 and the loop ends.
  for (std::size_t at = 10; at < packed.size();) {
    const std::uint32_t blockSize = platform::read_le32(&packed[at]);
    const auto expanded = lzrw1kh::DecompressBlock(&packed[at + 4], expansion.data(),
                                                   static_cast<std::uint16_t>(blockSize));
    // A block that does not expand fails the test but is noted as length 0, so the walk still
    // reaches the later chunks.
    EXPECT_TRUE(expanded.has_value());
    lengths.push_back(expanded.value_or(0));
    at += 4 + blockSize;
  }
  return lengths;
}

// Accepts `room` bytes, then refuses every further byte.
class TFullStream : public platform::TMemoryStream {
 public:
  explicit TFullStream(std::size_t room) : room_(room) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    // Takes the part that fits and returns the short count; raising the error is left to the
    // caller. The room is a budget of bytes written, not a size, so overwriting earlier bytes uses
    // it up too.
    const std::size_t n = std::min(count, room_);
    room_ -= n;
    return TMemoryStream::Write(buffer, n);
  }

 private:
  std::size_t room_;
};

struct PackCase {
  const char* name;
  std::string source;
  std::int32_t count;
  std::string packedHex;
};

TEST(CompressStream, PackWritesExactBytes) {
  const std::string empty = "4B 57 5A 52 31 30 00 00 00 00";
  // Total is 0C, the 4 bytes of BlockSize plus the 8 of the block. Three letters stand in the
  // block as they are, and 00 36 yields the other nine of the twelve.
  const std::string abc4 = "4B 57 5A 52 31 30 0C 00 00 00 08 00 00 00 40 10 00 61 62 63 00 36";
  const PackCase cases[] = {
      {"count 0 reads nothing", "abc", 0, empty},
      {"negative count reads nothing", "abc", -1, empty},
      {"lowest count reads nothing", "abc", std::numeric_limits<std::int32_t>::min(), empty},
      {"empty source", "", 0, empty},
      {"one byte is one stored block", "a", 1, "4B 57 5A 52 31 30 06 00 00 00 02 00 00 00 80 61"},
      {"abc four times", "abcabcabcabc", 12, abc4},
      {"a whole chunk is asked for", "abcabcabcabc", 1, abc4},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream source(Text(c.source)), dest;
    TCompressStream().Pack(source, dest, c.count);
    EXPECT_EQ(AsBytes(dest.Bytes()), Hex(c.packedHex));
    // Total is known only after the last chunk, yet dest must end up behind the stream, not behind
    // the Total field.
    EXPECT_EQ(dest.Position(), dest.Size());
    // With count 1 all twelve bytes are consumed, since reading goes by whole chunks. A count of
    // zero or less must leave the source untouched.
    EXPECT_EQ(source.Position(), c.count > 0 ? std::int64_t(c.source.size()) : 0);
  }
}

TEST(CompressStream, PackFillsTotalInWhereDestStood) {
  platform::TMemoryStream source(Text("a")), dest(Text("XYZ"));
  // Without this the stream would be written over XYZ. Total must then land at 3 + 6, relative to
  // where packing began, and the end is 3 + 16 = 19.
  dest.Seek(0, platform::TStream::Origin::End);
  TCompressStream().Pack(source, dest, 1);
  EXPECT_EQ(AsBytes(dest.Bytes()),
            Concat({Text("XYZ"), Hex("4B 57 5A 52 31 30 06 00 00 00 02 00 00 00 80 61")}));
  EXPECT_EQ(dest.Position(), 19);
}

TEST(CompressStream, PackCutsInputIntoChunks) {
  // Covers a full chunk, one byte more, and a longer input. With ChunkSize 32783, three chunks
  // take 98349 of the 100000 bytes and leave 1651.
  const struct {
    std::size_t size;
    std::vector<std::size_t> chunks;
  } cases[] = {
      {ChunkSize, {ChunkSize}},
      {ChunkSize + 1, {ChunkSize, 1}},
      {100000, {ChunkSize, ChunkSize, ChunkSize, 1651}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes input = Sample(c.size, 7);
    const Bytes packed = Pack(input);
    EXPECT_EQ(ChunkExpansions(packed), c.chunks);
    // Total sits behind the six signature bytes and leaves out the ten-byte header.
    EXPECT_EQ(platform::read_le32(&packed[6]), packed.size() - 10);
    const Unpacked unpacked = Unpack(packed);
    EXPECT_EQ(unpacked.error, "");
    EXPECT_EQ(unpacked.output, input);
  }
}

TEST(CompressStream, IncompressibleChunkIsStoredAndRestored) {
  const Bytes input = Noise(ChunkSize, 11);
  const Bytes packed = Pack(input);
  // Noise offers nothing to shorten, so the block is the flag byte 80 and the chunk unchanged, one
  // byte longer than its input. The size is asserted because the checks below index into the
  // stream.
  ASSERT_EQ(packed.size(), 10 + 4 + ChunkSize + 1);
  EXPECT_EQ(platform::read_le32(&packed[6]), ChunkSize + 5);
  EXPECT_EQ(platform::read_le32(&packed[10]), ChunkSize + 1);
  EXPECT_EQ(packed[14], 0x80);
  EXPECT_EQ(Unpack(packed).output, input);
}

TEST(CompressStream, PackRaisesWhenSourceRunsDry) {
  // The shortage shows up at once, within the first chunk, exactly at a chunk border, and within
  // the second chunk. A short read is an error only when fewer than count bytes came in all.
  const struct {
    std::size_t present;
    std::int32_t count;
  } cases[] = {{0, 1}, {5, 10}, {ChunkSize, ChunkSize + 1}, {ChunkSize + 3, 3 * ChunkSize}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    platform::TMemoryStream source(Sample(c.present, 3)), dest;
    EXPECT_EQ(
        MessageOf<platform::EReadError>([&] { TCompressStream().Pack(source, dest, c.count); }),
        "Stream read error");
  }
}

TEST(CompressStream, PackRaisesWhenDestIsFull) {
  // Refused in the signature, in Total, in a BlockSize, in a block.
  for (std::size_t room : {0, 6, 10, 14, 15}) {
    SCOPED_TRACE(room);
    platform::TMemoryStream source(Text("a"));
    TFullStream dest(room);
    EXPECT_EQ(MessageOf<platform::EWriteError>([&] { TCompressStream().Pack(source, dest, 1); }),
              "Stream write error");
  }
}

// Chunks expanding to "ab", nothing (BlockSize 1), nothing (BlockSize 0),
// "abc" four times and "z": 7 + 5 + 4 + 12 + 6 = 34 bytes.
const Bytes FiveChunks = Concat(
    {Chunk("80 61 62"), Chunk("80"), Chunk(""), Chunk("40 10 00 61 62 63 00 36"), Chunk("80 7A")});

// The output is checked even when an error is expected, because chunks unpacked before it stay
// written.
struct TotalCase {
  std::uint32_t total;
  std::string trailing;
  std::string output;
  std::int64_t stop;  // source position afterwards
  std::string error;
};

TEST(CompressStream, UnpackFollowsTotal) {
  const std::string all = "ababcabcabcabcz";
  // Total is signed and is checked only between chunks, so any positive rest takes one more whole
  // chunk. Total 8 leaves 1 after the first chunk's 7 bytes, reads the second and stops at 10 + 7
  // + 5 = 22. Total 17 leaves 1 after three chunks and still takes the fourth. 35 leaves 1 after
  // all five, and the next BlockSize meets the end of the source.
  const TotalCase cases[] = {
      {0, "", "", 10, ""},
      {0xFFFFFFFF, "", "", 10, ""},
      {0x80000000, "", "", 10, ""},
      {1, "", "ab", 17, ""},
      {7, "", "ab", 17, ""},
      {8, "", "ab", 22, ""},
      {17, "", "ababcabcabcabc", 38, ""},
      {34, "", all, 44, ""},
      {34, "junk", all, 44, ""},
      {35, "", all, 44, "Stream read error"},
      {0x7FFFFFFF, "", all, 44, "Stream read error"},
  };
  for (const TotalCase& c : cases) {
    SCOPED_TRACE(c.total);
    const Unpacked unpacked = Unpack(Concat({Header(c.total), FiveChunks, Text(c.trailing)}));
    EXPECT_EQ(unpacked.output, Text(c.output));
    EXPECT_EQ(unpacked.error, c.error);
    EXPECT_EQ(unpacked.sourcePosition, c.stop);
  }
}

TEST(CompressStream, UnpackRejectsOtherStreamsBeforeWriting) {
  // The signature must match in all six bytes, case included. A source that ends within the
  // signature or Total gives a read error instead of a wrong type.
  const struct {
    Bytes packed;
    std::string error;
  } cases[] = {
      {Concat({Text("KWZR11"), Le32(0)}), "Wrong file type"},
      {Concat({Text("kwzr10"), Le32(0)}), "Wrong file type"},
      {Concat({Text("KWZR1"), Hex("00"), Le32(6), Chunk("80 61")}), "Wrong file type"},
      {Text("KWZR"), "Stream read error"},
      {Bytes(), "Stream read error"},
      {Text("KWZR10\x06"), "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const Unpacked unpacked = Unpack(c.packed);
    EXPECT_EQ(unpacked.error, c.error);
    EXPECT_EQ(unpacked.output, Bytes());
  }
}

TEST(CompressStream, UnpackKeepsChunksBeforeTruncation) {
  const Bytes input = Sample(100000, 5);
  const Bytes packed = Pack(input);
  std::vector<std::size_t> chunkStarts;
  for (std::size_t at = 10; at < packed.size(); at += 4 + platform::read_le32(&packed[at]))
    chunkStarts.push_back(at);
  // The cuts below index chunkStarts up to 3, so a different number of chunks must stop the test
  // here.
  ASSERT_EQ(chunkStarts.size(), 4u);
  const struct {
    std::size_t cut;
    std::size_t chunksKept;
  } cases[] = {
      {chunkStarts[0] + 2, 0},  // inside the first BlockSize
      {chunkStarts[1] + 5, 1},  // inside the second block
      {chunkStarts[3], 3},      // before the last BlockSize
      {packed.size() - 1, 3},   // one byte short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    const Unpacked unpacked = Unpack(Bytes(packed.begin(), packed.begin() + c.cut));
    EXPECT_EQ(unpacked.error, "Stream read error");
    // The kept chunks are all full ones, so their output is a whole multiple of ChunkSize. Nothing
    // of the chunk that was cut may appear.
    EXPECT_EQ(unpacked.output, Bytes(input.begin(), input.begin() + c.chunksKept * ChunkSize));
  }
}

TEST(CompressStream, UnpackRejectsCorruptBlocks) {
  const Bytes good = Chunk("80 61 62");
  // Enough bytes follow the bad sizes that a read error cannot take the place of the rejection.
  const Bytes plenty(ChunkSize + 2, 0x80);
  // A stop at 21 is 10 + 7 + 4: the size is refused before any byte of its block is read. A stop
  // at 26 means the five-byte block was read and then failed to expand. 0x00010002 cut to 16 bits
  // would pass as 2, so the full value has to be checked.
  const struct {
    const char* name;
    Bytes chunk;
    std::int64_t stop;  // source position afterwards
  } cases[] = {
      {"one byte over the longest block", Concat({Le32(ChunkSize + 2), plenty}), 21},
      {"negative BlockSize", Concat({Le32(0xFFFFFFFF), plenty}), 21},
      {"BlockSize with upper bits", Concat({Le32(0x00010002), Hex("80 61")}), 21},
      {"copy before any output", Chunk("40 80 00 00 10"), 26},
      {"run cut short", Chunk("40 80 00 00 0F"), 26},
      {"expands beyond one chunk",
       Chunk("40 FF 80" +
             [] {
               // Nine runs of four bytes, matching the nine leading set bits of FF 80. The block
               // has 3 + 36 = 39 bytes, so the source stops at 21 + 39 = 60.
               std::string runs;
               for (int i = 0; i < 9; ++i) runs += " 00 0F FF 78";
               return runs;
             }()),
       60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The huge Total keeps the loop going into the bad chunk, and the good chunk before it shows
    // that earlier output survives.
    const Bytes packed = Concat({Header(0x7FFFFFFF), good, c.chunk});
    const Unpacked unpacked = Unpack(packed);
    EXPECT_EQ(unpacked.error, "Corrupt compressed block");
    EXPECT_EQ(unpacked.output, Text("ab"));
    EXPECT_EQ(unpacked.sourcePosition, c.stop);
  }
}

TEST(CompressStream, UnpackRaisesWhenDestIsFull) {
  // The block expands to two bytes, so room 1 tests a write that is only partly accepted.
  for (std::size_t room : {0, 1}) {
    SCOPED_TRACE(room);
    platform::TMemoryStream source(Concat({Header(7), Chunk("80 61 62")}));
    TFullStream dest(room);
    EXPECT_EQ(MessageOf<platform::EWriteError>([&] { TCompressStream().Unpack(source, dest); }),
              "Stream write error");
  }
}

// Unpack writes from where dest stands, over what it holds and past its end
// (zeros in any gap), and a block that does not expand changes nothing of it;
// in memory streams it borrows from and in those it does not.
template <typename Stream>
void ExpectUnpackWritesFromDestPosition() {
  const Bytes held = Text("0123456789");
  // Two chunks of 7 and 6 bytes make 13. Both streams are declared before the cases, which hold
  // references to them.
  const Bytes good = Concat({Header(13), Chunk("80 61 62"), Chunk("80 63")});
  const Bytes corrupt = Concat({Header(0x7FFFFFFF), Chunk("80 61 62"), Chunk("40 80 00 00 10")});
  const struct {
    std::int64_t position;
    const Bytes& packed;
    std::string after;
    std::string error;
  } cases[] = {
      {10, good, "0123456789abc", ""},
      {3, good, "012abc6789", ""},
      {9, good, "012345678abc", ""},
      {0, corrupt, "ab23456789", "Corrupt compressed block"},
      {10, corrupt, "0123456789ab", "Corrupt compressed block"},
      {12, good, std::string("0123456789\0\0abc", 15), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // dest's memory held other bytes before, which a gap left unset would show.
    Stream source(c.packed), dest(Text("!!!!!!!!!!!!!!!!"));
    dest.Clear();
    // Writing leaves the position at 10, so the case's own position has to be set afterwards.
    dest.WriteBuffer(held.data(), held.size());
    dest.SetPosition(c.position);
    EXPECT_EQ(MessageOf([&] { TCompressStream().Unpack(source, dest); }), c.error);
    EXPECT_EQ(AsBytes(dest.Bytes()), Text(c.after));
  }
}

// A stream that views bytes it does not own (a description's value where it
// lies) is unpacked from them as they stand, lent block by block without a
// copy; the first change to it copies them, and they stay as they were.
TEST(CompressStream, UnpackReadsAViewedStreamWhereItsBytesLie) {
  const Bytes input = Sample(3 * ChunkSize + 17, 5);
  platform::TMemoryStream source(input), packed;
  TCompressStream().Pack(source, packed, static_cast<std::int32_t>(input.size()));
  const Bytes stored = AsBytes(packed.Bytes());

  // The view borrows stored, which must outlive it and must not be resized while it is in use.
  platform::TMemoryStream viewed(platform::TMemoryStream::Viewing{stored});
  EXPECT_EQ(viewed.Size(), static_cast<std::int64_t>(stored.size()));
  viewed.SetPosition(10);
  // Position 10 is the first BlockSize. Comparing addresses, not contents, is what tells lending
  // from copying.
  const std::uint8_t* lent = viewed.ReadInPlace(4);
  EXPECT_EQ(lent, stored.data() + 10) << "the view lent a copy";
  viewed.SetPosition(0);
  platform::TMemoryStream unpacked;
  TCompressStream().Unpack(viewed, unpacked);
  EXPECT_EQ(AsBytes(unpacked.Bytes()), input);

  // A separate copy is needed for the comparison, since a write through the view would change
  // stored itself.
  const Bytes before = stored;
  viewed.SetPosition(0);
  viewed.WriteBuffer("XY", 2);
  EXPECT_EQ(stored, before) << "a write went into the viewed bytes";
  EXPECT_EQ(viewed.Size(), static_cast<std::int64_t>(stored.size()));
  const auto now = viewed.Bytes();
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 2), Text("XY"));
  EXPECT_TRUE(std::equal(now.begin() + 2, now.end(), stored.begin() + 2));
}

TEST(CompressStream, UnpackWritesFromDestPosition) {
  // The same cases run on both stream types, as the block may be expanded straight into dest's
  // memory or through a buffer.
  ExpectUnpackWritesFromDestPosition<platform::TMemoryStream>();
  ExpectUnpackWritesFromDestPosition<TCopiedMemoryStream>();
}

TEST(CompressStream, RandomRoundTrips) {
  std::mt19937 random(2024);
  const std::size_t edges[] = {0, 1, 2, 3, ChunkSize - 1, ChunkSize, ChunkSize + 1, 2 * ChunkSize};
  for (int round = 0; round < 24; ++round) {
    // The first eight rounds take the eight edge sizes in order, so the 8 must follow the length
    // of the array. Later rounds draw sizes up to 3 * ChunkSize + 99.
    const std::size_t size = round < 8 ? edges[round] : random() % (3 * ChunkSize + 100);
    // Every third round is pure noise, among them round 5 with exactly one chunk. Either branch
    // draws one seed, so the sequence of sizes does not depend on the choice.
    const Bytes input = round % 3 == 2 ? Noise(size, random()) : Sample(size, random());
    SCOPED_TRACE(size);
    const Bytes packed = Pack(input);
    // Even an empty input gives the ten header bytes, which the next checks read.
    ASSERT_GE(packed.size(), 10u);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 6), Text("KWZR10"));
    EXPECT_EQ(platform::read_le32(&packed[6]), packed.size() - 10);
    const Unpacked unpacked = Unpack(packed);
    EXPECT_EQ(unpacked.error, "");
    EXPECT_EQ(unpacked.output, input);
    EXPECT_EQ(unpacked.sourcePosition, std::int64_t(packed.size()));
  }
}

}  // namespace
