// The PE reader and the stamping of a resource, on a small executable that
// the test lays out itself: headers, a resource section holding RCDATA
// "TFORM1" and a manifest, and a discardable relocation section after it.
#include "peimage/pe_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"
#include "tests/support/bytes.h"
#include "tests/support/expect.h"

namespace {

using platform::read_le32;
using platform::write_le16;
using platform::write_le32;
using testsupport::Bytes;
using testsupport::MessageOf;

constexpr std::uint32_t PeAt = 0x40;
constexpr std::uint32_t OptionalAt = PeAt + 24;
constexpr std::uint32_t SectionsAt = OptionalAt + 224;
constexpr std::uint32_t DirectoriesAt = OptionalAt + 96;
constexpr std::uint32_t RsrcRva = 0x1000, RsrcRaw = 0x200, RsrcRawSize = 0x200;
constexpr std::uint32_t RelocRva = 0x2000, RelocRaw = 0x400, RelocRawSize = 0x200;
constexpr std::uint32_t FileSize = 0x600;

// Resource tree offsets inside the resource section.
constexpr std::uint32_t TypeDir = 0x00, RcDataNames = 0x20, ManifestNames = 0x38,
                        RcDataLanguages = 0x50, ManifestLanguages = 0x68, RcDataEntry = 0x80,
                        ManifestEntry = 0x90, NameText = 0xA0, RcDataBytes = 0xB0,
                        ManifestBytes = 0xC0;
const std::string Form = "TPF0 a form";
const std::string Manifest = "<requestedExecutionLevel level=\"requireAdministrator\"/>";

void Directory(Bytes& f, std::uint32_t at, std::uint16_t named, std::uint16_t ids) {
  write_le16(&f[RsrcRaw + at + 12], named);
  write_le16(&f[RsrcRaw + at + 14], ids);
}
void Entry(Bytes& f, std::uint32_t at, std::uint32_t id, std::uint32_t target) {
  write_le32(&f[RsrcRaw + at], id);
  write_le32(&f[RsrcRaw + at + 4], target);
}
void Section(Bytes& f, int i, const char* name, std::uint32_t rva, std::uint32_t size,
             std::uint32_t raw, std::uint32_t rawSize, std::uint32_t characteristics) {
  std::uint8_t* h = &f[SectionsAt + 40 * i];
  std::copy(name, name + std::char_traits<char>::length(name), h);
  write_le32(h + 8, size), write_le32(h + 12, rva), write_le32(h + 16, rawSize);
  write_le32(h + 20, raw), write_le32(h + 36, characteristics);
}

Bytes SmallExecutable() {
  Bytes f(FileSize);
  f[0] = 'M', f[1] = 'Z';
  write_le32(&f[0x3C], PeAt);
  std::copy_n("PE\0\0", 4, &f[PeAt]);
  write_le16(&f[PeAt + 4], 0x14C);
  write_le16(&f[PeAt + 6], 2);
  write_le16(&f[PeAt + 20], 224);
  write_le16(&f[OptionalAt], 0x10B);
  write_le32(&f[OptionalAt + 32], 0x1000);
  write_le32(&f[OptionalAt + 36], 0x200);
  write_le32(&f[OptionalAt + 56], 0x3000);
  write_le32(&f[OptionalAt + 60], 0x200);
  write_le16(&f[OptionalAt + 68], 2);
  write_le32(&f[OptionalAt + 92], 16);
  write_le32(&f[DirectoriesAt + 2 * 8], RsrcRva);
  write_le32(&f[DirectoriesAt + 2 * 8 + 4], ManifestBytes + Manifest.size());
  write_le32(&f[DirectoriesAt + 5 * 8], RelocRva);
  write_le32(&f[DirectoriesAt + 5 * 8 + 4], 12);
  Section(f, 0, ".rsrc", RsrcRva, ManifestBytes + Manifest.size(), RsrcRaw, RsrcRawSize,
          0x40000040);
  Section(f, 1, ".reloc", RelocRva, 12, RelocRaw, RelocRawSize, 0x42000040);

  Directory(f, TypeDir, 0, 2);
  Entry(f, TypeDir + 16, 10, 0x80000000 | RcDataNames);
  Entry(f, TypeDir + 24, 24, 0x80000000 | ManifestNames);
  Directory(f, RcDataNames, 1, 0);
  Entry(f, RcDataNames + 16, 0x80000000 | NameText, 0x80000000 | RcDataLanguages);
  Directory(f, ManifestNames, 0, 1);
  Entry(f, ManifestNames + 16, 1, 0x80000000 | ManifestLanguages);
  Directory(f, RcDataLanguages, 0, 1);
  Entry(f, RcDataLanguages + 16, 1033, RcDataEntry);
  Directory(f, ManifestLanguages, 0, 1);
  Entry(f, ManifestLanguages + 16, 1033, ManifestEntry);
  write_le32(&f[RsrcRaw + RcDataEntry], RsrcRva + RcDataBytes);
  write_le32(&f[RsrcRaw + RcDataEntry + 4], static_cast<std::uint32_t>(Form.size()));
  write_le32(&f[RsrcRaw + ManifestEntry], RsrcRva + ManifestBytes);
  write_le32(&f[RsrcRaw + ManifestEntry + 4], static_cast<std::uint32_t>(Manifest.size()));
  write_le16(&f[RsrcRaw + NameText], 6);
  for (int i = 0; i < 6; ++i) write_le16(&f[RsrcRaw + NameText + 2 + 2 * i], "TFORM1"[i]);
  std::copy(Form.begin(), Form.end(), &f[RsrcRaw + RcDataBytes]);
  std::copy(Manifest.begin(), Manifest.end(), &f[RsrcRaw + ManifestBytes]);
  const std::uint8_t relocs[12] = {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x34, 0x31, 0, 0};
  std::copy(relocs, relocs + 12, &f[RelocRaw]);
  write_le32(&f[OptionalAt + 64], peimage::ComputeCheckSum(f, OptionalAt + 64));
  return f;
}

std::string Text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(PeImage, ReadsHeadersAndResources) {
  const Bytes file = SmallExecutable();
  ASSERT_TRUE(peimage::Image::LooksLikeExecutable(file));
  const peimage::Image image(file);
  EXPECT_FALSE(image.Is64());
  EXPECT_EQ(image.Machine(), peimage::MachineI386);
  EXPECT_EQ(image.Subsystem(), peimage::SubsystemWindowsGui);
  ASSERT_EQ(image.Resources().size(), 2u);
  EXPECT_EQ(image.Resources()[0].type.Display(), "#10");
  EXPECT_EQ(image.Resources()[0].name.Display(), "TFORM1");
  EXPECT_EQ(image.Resources()[1].type.Display(), "#24");
  // Windows looks names up without regard to case.
  const peimage::Resource* form = image.Find(peimage::ResourceTypeRcData, "tform1");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Text(image.DataOf(*form)), Form);
  EXPECT_EQ(image.RequestedExecutionLevel(), "requireAdministrator");
  EXPECT_FALSE(image.IsSigned());
}

// Larger data makes the resource section grow past its alignment unit, so
// the relocations after it must move in the file and in memory.
TEST(PeImage, StampingReplacesTheDataAndMovesWhatFollows) {
  const Bytes original = SmallExecutable();
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{0x1234}}) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes stamped = peimage::Image(original).WithRcData("TFORM1", data, false);
    const peimage::Image image(stamped);
    const peimage::Resource* form = image.Find(peimage::ResourceTypeRcData, "TFORM1");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Bytes(image.DataOf(*form).begin(), image.DataOf(*form).end()), data);
    EXPECT_EQ(image.RequestedExecutionLevel(), "requireAdministrator");
    EXPECT_EQ(image.CheckSum(), peimage::ComputeCheckSum(stamped, OptionalAt + 64));

    const peimage::Section& reloc = image.Sections()[1];
    EXPECT_EQ(reloc.rawOffset % 0x200, 0u);
    EXPECT_EQ(reloc.virtualAddress % 0x1000, 0u);
    EXPECT_GE(reloc.virtualAddress, RsrcRva + image.Sections()[0].virtualSize);
    EXPECT_EQ(read_le32(&stamped[DirectoriesAt + 5 * 8]), reloc.virtualAddress);
    EXPECT_TRUE(std::equal(&original[RelocRaw], &original[RelocRaw + RelocRawSize],
                           &stamped[reloc.rawOffset]));
    EXPECT_EQ(image.SizeOfImage(), reloc.virtualAddress + 0x1000);
    EXPECT_EQ(stamped.size(), reloc.rawOffset + RelocRawSize);
  }
}

TEST(PeImage, StampingRefusesWhatItCannotKeep) {
  const Bytes plain = SmallExecutable();
  const Bytes data = {1, 2, 3};

  Bytes unnamed = plain;
  write_le16(&unnamed[RsrcRaw + NameText + 2], 'X');
  EXPECT_EQ(MessageOf([&] { peimage::Image(unnamed).WithRcData("TFORM1", data, false); }),
            "The executable carries no RCDATA resource TFORM1");

  // A signature: a certificate table appended to the file.
  Bytes signedFile = plain;
  signedFile.resize(FileSize + 16, 0xCE);
  write_le32(&signedFile[DirectoriesAt + 4 * 8], FileSize);
  write_le32(&signedFile[DirectoriesAt + 4 * 8 + 4], 16);
  const peimage::Image image(signedFile);
  EXPECT_TRUE(image.IsSigned());
  EXPECT_THROW(image.WithRcData("TFORM1", data, false), platform::Exception);
  const Bytes stripped = image.WithRcData("TFORM1", data, true);
  const peimage::Image strippedImage(stripped);
  EXPECT_FALSE(strippedImage.IsSigned());
  EXPECT_EQ(stripped.size(), FileSize);

  // A section that code may address cannot move.
  Bytes fixedAfter = plain;
  write_le32(&fixedAfter[SectionsAt + 40 + 36], 0x40000040);
  EXPECT_THROW(peimage::Image(fixedAfter).WithRcData("TFORM1", Bytes(0x400), false),
               platform::Exception);
}

struct Damage {
  const char* what;
  std::uint32_t offset;
  std::uint32_t value;
  const char* message;
};

TEST(PeImage, MalformedFilesAreRefusedWithTheReason) {
  const std::uint32_t rsrcEntry = RsrcRaw + TypeDir + 16;
  const Damage damages[] = {
      {"header beyond the file", 0x3C, 0x10000, "Malformed executable: no PE signature"},
      {"too many sections", PeAt + 6, 0xFFFF, "Malformed executable: section table cut short"},
      {"unknown magic", OptionalAt, 0x1234, "Malformed executable: unknown optional header magic"},
      {"too many directories", OptionalAt + 92, 17,
       "Malformed executable: data directories do not fit the optional header"},
      {"section outside the file", SectionsAt + 40 + 20, 0xFFFFFF00,
       "Malformed executable: section .reloc lies outside the file"},
      {"resource root outside every section", DirectoriesAt + 16, 0x9000,
       "Malformed executable: resource directory lies outside every section"},
      {"directory reached twice", rsrcEntry + 4, 0x80000000 | TypeDir,
       "Malformed executable: resource directory is reached twice"},
      {"entries beyond the section", RsrcRaw + 14, 0x7FFF,
       "Malformed executable: resource directory entries cut short"},
      {"directory outside the section", rsrcEntry + 4, 0x80001000,
       "Malformed executable: resource directory cut short"},
      {"tree four levels deep", RsrcRaw + RcDataLanguages + 20, 0x80000000 | RcDataNames,
       "Malformed executable: resource tree nested deeper than three levels"},
      {"data at the type level", rsrcEntry + 4, RcDataEntry,
       "Malformed executable: resource data above the language level"},
      {"name outside the section", RsrcRaw + RcDataNames + 16, 0x80000FFF,
       "Malformed executable: resource name cut short"},
      {"data outside the file", RsrcRaw + RcDataEntry + 4, 0x7FFFFFFF,
       "Malformed executable: data of resource TFORM1 lies outside the file"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Bytes file = SmallExecutable();
    write_le32(&file[damage.offset], damage.value);
    EXPECT_EQ(MessageOf([&] { peimage::Image image(file); }), damage.message);
  }
}

// Cut anywhere, the file is refused or read, never read outside its bytes
// (the sanitizer build and the fuzz target watch the "never").
TEST(PeImage, EveryTruncationIsRefused) {
  const Bytes file = SmallExecutable();
  for (std::size_t size = 0; size < RelocRaw + 1; ++size) {
    const Bytes cut(file.begin(), file.begin() + size);
    EXPECT_THROW(peimage::Image{cut}, platform::Exception) << "cut to " << size << " bytes";
  }
}

}  // namespace
