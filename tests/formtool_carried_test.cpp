// formtool's reading of the files that a description carries: each stays in
// the temporary file its file source unpacked it into, and is hashed or
// copied from there a chunk at a time, so that memory holds the description
// and a chunk, however far the description's streams expand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compressstream/compress_stream.h"
#include "filesrc/file_source.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/stream.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/bytes.h"
#include "tests/support/test_files.h"
#include "tools/formtool/installer.h"
#include "tools/formtool/sha256.h"

namespace {

using testsupport::Bytes;

void ShortString(Bytes& out, const std::string& text) {
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// A form whose file sources FileSource1..`count` each carry `packed`, a
// compressed FileData.
Bytes DescriptionCarrying(int count, const Bytes& packed) {
  constexpr std::uint8_t True = 0x09, String = 0x06, Binary = 0x0A;
  Bytes out = {'T', 'P', 'F', '0'};
  ShortString(out, "TForm1");
  ShortString(out, "Form1");
  out.push_back(0);
  for (int i = 1; i <= count; ++i) {
    ShortString(out, "TFileSource");
    ShortString(out, "FileSource" + std::to_string(i));
    ShortString(out, "Compress");
    out.push_back(True);
    ShortString(out, "Extension");
    out.push_back(String);
    ShortString(out, ".bin");
    ShortString(out, "FileData");
    out.push_back(Binary);
    std::uint8_t length[4];
    platform::write_le32(length, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), length, length + 4);
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), {0, 0});
  }
  out.push_back(0);
  return out;
}

Bytes Packed(const Bytes& contents) {
  platform::TMemoryStream source(contents), packed;
  compressstream::TCompressStream().Pack(source, packed,
                                         static_cast<std::int32_t>(contents.size()));
  return Bytes(packed.Bytes().begin(), packed.Bytes().end());
}

// Eight files of zeros, which the stream packs about 760 to 1: held whole,
// they would take 32 MiB, against a description of some 50 KiB.
TEST(CarriedFiles, AreHashedInMemoryBoundedByTheDescriptionAndAChunk) {
  constexpr int Files = 8;
  constexpr std::size_t FileSize = 4 << 20;
  constexpr std::size_t ChunksAndComponents = 1 << 20;
  filesrc::StartUp();
  const testsupport::TempDir temp("formtool-carried-");
  const testsupport::ScopedEnv tmpdir("TMPDIR", temp.path());
  const Bytes contents(FileSize, 0);
  const Bytes description = DescriptionCarrying(Files, Packed(contents));
  ASSERT_LT(description.size() * 500, Files * FileSize);

  std::vector<std::string> names, digests;
  std::vector<std::uint64_t> sizes;
  const std::size_t peak = testsupport::PeakAllocatedDuring([&] {
    const formtool::CarriedFiles carried(description);
    for (const formtool::CarriedFile& file : carried.Files()) {
      formtool::Sha256 digest;
      sizes.push_back(formtool::ReadCarried(
          file, [&](std::span<const std::uint8_t> chunk) { digest.Add(chunk); }));
      names.push_back(file.name);
      digests.push_back(digest.Hex());
    }
  });
  EXPECT_LE(peak, description.size() + ChunksAndComponents);

  ASSERT_EQ(names.size(), std::size_t{Files});
  for (int i = 0; i < Files; ++i) {
    EXPECT_EQ(names[i], "FileSource" + std::to_string(i + 1) + ".bin");
    EXPECT_EQ(sizes[i], FileSize);
    EXPECT_EQ(digests[i], formtool::Sha256Hex(contents));
  }
  // The temporary files went with the form.
  testsupport::ExpectNothingLeft(temp.path());
}

// Hashed in pieces of any size, the digest is the one of the whole, across
// the padding's edge cases (55, 56 and 64 bytes).
TEST(Sha256, DigestsPiecesAsTheWhole) {
  for (const std::size_t size : {0, 3, 55, 56, 63, 64, 65, 1000}) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    for (const std::size_t piece : {1, 7, 64, 100}) {
      formtool::Sha256 digest;
      for (std::size_t at = 0; at < size; at += piece)
        digest.Add(std::span(bytes).subspan(at, std::min(piece, size - at)));
      EXPECT_EQ(digest.Hex(), formtool::Sha256Hex(bytes)) << size << " in " << piece;
    }
  }
  EXPECT_EQ(formtool::Sha256Hex(Bytes{'a', 'b', 'c'}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
