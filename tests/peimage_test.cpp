// The PE reader and the stamping of a resource, on a small executable that
// the test lays out itself: headers, a resource section holding RCDATA
// "TFORM1" and a manifest, and a discardable relocation section after it.
#include "peimage/pe_image.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "peimage/detail/shown_text.h"
#include "peimage/detail/version_resource.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/bytes.h"
#include "tests/support/expect.h"

namespace {

using platform::read_le16;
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

// The file offsets in the headers that point past the resources follow what
// they point at: the COFF symbol table's, and a section's line numbers and
// relocations (which linkers leave 0 in an executable).
TEST(PeImage, StampingMovesTheHeadersFileOffsets) {
  Bytes file = SmallExecutable();
  struct Field {
    const char* what;
    std::uint32_t at, offset;
  };
  const Field fields[] = {{"symbol table", PeAt + 4 + 8, RelocRaw + 0x20},
                          {"line numbers of .rsrc", SectionsAt + 28, RelocRaw + 0x40},
                          {"relocations of .reloc", SectionsAt + 40 + 24, RelocRaw + 0x60},
                          {"relocations before the resources", SectionsAt + 24, 0x1F0}};
  for (const Field& f : fields) write_le32(&file[f.at], f.offset);
  const Bytes stamped = peimage::Image(file).WithRcData("TFORM1", Bytes(0x1234), false);
  const std::uint32_t fileShift = peimage::Image(stamped).Sections()[1].rawOffset - RelocRaw;
  ASSERT_GT(fileShift, 0u);
  for (const Field& f : fields) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(read_le32(&stamped[f.at]), f.offset >= RelocRaw ? f.offset + fileShift : f.offset);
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

namespace {

// A one-section executable around a resource tree that a test writes
// itself: offsets in `tree` count from its root, and an address in it is
// RsrcRva plus the offset.
Bytes ExecutableAround(const Bytes& tree) {
  const std::uint32_t rawSize = static_cast<std::uint32_t>((tree.size() + 0x1FF) & ~0x1FFu);
  Bytes f = SmallExecutable();
  f.resize(RsrcRaw);
  write_le16(&f[PeAt + 6], 1);
  std::fill(&f[SectionsAt], &f[SectionsAt + 80], 0);
  write_le32(&f[DirectoriesAt + 2 * 8 + 4], static_cast<std::uint32_t>(tree.size()));
  write_le32(&f[DirectoriesAt + 5 * 8], 0);
  write_le32(&f[DirectoriesAt + 5 * 8 + 4], 0);
  Section(f, 0, ".rsrc", RsrcRva, static_cast<std::uint32_t>(tree.size()), RsrcRaw, rawSize,
          0x40000040);
  write_le32(&f[OptionalAt + 56], RsrcRva + ((rawSize + 0xFFF) & ~0xFFFu));
  f.insert(f.end(), tree.begin(), tree.end());
  f.resize(RsrcRaw + rawSize);
  return f;
}

void TreeDirectory(Bytes& tree, std::uint32_t at, std::uint16_t named, std::uint16_t ids) {
  write_le16(&tree[at + 12], named);
  write_le16(&tree[at + 14], ids);
}

// An RCDATA name: where its text stands in the name region, and how many
// languages it has.
struct NameEntry {
  std::uint32_t at;
  std::size_t languages;
};

// A tree of RCDATA resources under `names`, whose texts stand in
// `nameRegion`. Every language has a data entry of its own, of no bytes.
Bytes TreeOfNames(const std::vector<NameEntry>& names, const Bytes& nameRegion) {
  const std::uint32_t namesDir = 24;
  std::uint32_t size = namesDir + 16 + 8 * static_cast<std::uint32_t>(names.size());
  std::vector<std::uint32_t> languageDirs;
  for (const NameEntry& name : names) {
    languageDirs.push_back(size);
    size += 16 + 24 * static_cast<std::uint32_t>(name.languages);  // entries and data entries
  }
  const std::uint32_t region = size;
  Bytes tree(region);
  tree.insert(tree.end(), nameRegion.begin(), nameRegion.end());
  TreeDirectory(tree, 0, 0, 1);
  write_le32(&tree[16], 10), write_le32(&tree[20], 0x80000000 | namesDir);
  TreeDirectory(tree, namesDir, static_cast<std::uint16_t>(names.size()), 0);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::uint32_t entry = namesDir + 16 + 8 * static_cast<std::uint32_t>(k);
    const std::uint32_t dir = languageDirs[k];
    write_le32(&tree[entry], 0x80000000 | (region + names[k].at));
    write_le32(&tree[entry + 4], 0x80000000 | dir);
    const std::size_t languages = names[k].languages;
    TreeDirectory(tree, dir, 0, static_cast<std::uint16_t>(languages));
    for (std::size_t l = 0; l < languages; ++l) {
      const std::uint32_t dataEntry =
          dir + 16 + 8 * static_cast<std::uint32_t>(languages) + 16 * static_cast<std::uint32_t>(l);
      write_le32(&tree[dir + 16 + 8 * l], static_cast<std::uint32_t>(l));
      write_le32(&tree[dir + 16 + 8 * l + 4], dataEntry);
      write_le32(&tree[dataEntry], RsrcRva);
    }
  }
  return tree;
}

Bytes NameRegion(std::initializer_list<std::u16string> texts) {
  Bytes region;
  for (const std::u16string& text : texts) {
    region.push_back(static_cast<std::uint8_t>(text.size())),
        region.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    for (const char16_t unit : text)
      region.push_back(static_cast<std::uint8_t>(unit)),
          region.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return region;
}

// Reading keeps views into the file: one 65,535-unit name over thousands of
// languages costs no more than the entries that carry it, and stamping
// writes the name once, as the file did. The bounds are the ones
// doc/pe-image.md states.
TEST(PeImage, MemoryAndOutputStayBoundedByTheFile) {
  constexpr std::size_t Languages = 3000;
  const Bytes file = ExecutableAround(TreeOfNames(
      {{0, 1}, {14, Languages}}, NameRegion({u"TFORM1", std::u16string(0xFFFF, u'N')})));
  std::optional<peimage::Image> image;
  EXPECT_LE(testsupport::PeakAllocatedDuring([&] { image.emplace(file); }), 10 * file.size());
  ASSERT_EQ(image->Resources().size(), Languages + 1);
  EXPECT_EQ(image->Resources().back().name.Display(), std::string(0xFFFF, 'N'));

  const Bytes data(1000, 0x5A);
  Bytes stamped;
  EXPECT_LE(
      testsupport::PeakAllocatedDuring([&] { stamped = image->WithRcData("TFORM1", data, false); }),
      10 * (file.size() + data.size()));
  EXPECT_LE(stamped.size(), file.size() + data.size() + 8 * (Languages + 2) + 0x200);
  const peimage::Image again(stamped);
  EXPECT_EQ(Text(again.DataOf(*again.Find(peimage::ResourceTypeRcData, "TFORM1"))), Text(data));
  EXPECT_EQ(again.Resources().back().name.Display(), std::string(0xFFFF, 'N'));
}

// Names that overlap in the file are each a text of their own: written out
// apart they would take gigabytes, so the stamp refuses before allocating.
TEST(PeImage, StampingRefusesNamesThatShareTheirBytes) {
  constexpr std::size_t Names = 1000;
  std::vector<NameEntry> names = {{0, 1}};
  for (std::size_t k = 0; k < Names; ++k)
    names.push_back({14 + 2 * static_cast<std::uint32_t>(k), 1});
  Bytes region = NameRegion({u"TFORM1"});
  for (std::size_t j = 0; j < Names + 0x4000 + Names; ++j) {
    const std::uint16_t unit = static_cast<std::uint16_t>(0x4000 + j);
    region.push_back(static_cast<std::uint8_t>(unit)),
        region.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  const Bytes file = ExecutableAround(TreeOfNames(names, region));
  const peimage::Image image(file);
  ASSERT_EQ(image.Resources().size(), Names + 1);
  std::string message;
  EXPECT_LE(testsupport::PeakAllocatedDuring(
                [&] { message = MessageOf([&] { image.WithRcData("TFORM1", Bytes{1}, false); }); }),
            10 * file.size());
  EXPECT_EQ(message,
            "The executable's resource tree reuses its own bytes (names or entries shared), and "
            "written out it would outgrow the file");
}

}  // namespace

namespace {

struct Crafted {
  const char* what;
  std::function<void(Bytes&)> craft;
  const char* message;
};

// The resource section begins at the file's first byte and so covers the
// headers: the tree's root is the DOS header, the old tree's offsets move
// by RsrcRaw.
void ResourcesOverHeaders(Bytes& f) {
  write_le32(&f[SectionsAt + 20], 0);
  write_le32(&f[SectionsAt + 16], RsrcRaw + RsrcRawSize);
  Directory(f, TypeDir - RsrcRaw, 0, 1);
  Entry(f, TypeDir + 16 - RsrcRaw, 10, 0x80000000 | (RsrcRaw + RcDataNames));
  Entry(f, RcDataNames + 16, 0x80000000 | (RsrcRaw + NameText),
        0x80000000 | (RsrcRaw + RcDataLanguages));
  Entry(f, RcDataLanguages + 16, 1033, RsrcRaw + RcDataEntry);
  write_le32(&f[RsrcRaw + RcDataEntry], RsrcRva + RsrcRaw + RcDataBytes);
}

// A second language entry for TFORM1, in the room after the first.
void SecondFormLanguage(Bytes& f, std::uint32_t dataEntry) {
  Directory(f, RcDataLanguages, 0, 2);
  Entry(f, RcDataLanguages + 24, 2052, dataEntry);
}

void CertificateAt(Bytes& f, std::uint32_t offset) {
  write_le32(&f[DirectoriesAt + 4 * 8], offset);
  write_le32(&f[DirectoriesAt + 4 * 8 + 4], 16);
}

TEST(PeImage, LayoutsThatWouldMultiplyOrMisleadAreRefusedOnReading) {
  const Crafted cases[] = {
      {"one data entry under two languages", [](Bytes& f) { SecondFormLanguage(f, RcDataEntry); },
       "Malformed executable: resource data entry is reached twice"},
      {"file alignment of 2 GiB", [](Bytes& f) { write_le32(&f[OptionalAt + 36], 0x80000000); },
       "Malformed executable: file alignment is outside 512 to 64K"},
      {"file alignment below 512", [](Bytes& f) { write_le32(&f[OptionalAt + 36], 0x100); },
       "Malformed executable: file alignment is outside 512 to 64K"},
      {"section alignment below the file alignment",
       [](Bytes& f) { write_le32(&f[OptionalAt + 32], 0x100); },
       "Malformed executable: section alignment is below file alignment"},
      {"certificate table inside the headers", [](Bytes& f) { CertificateAt(f, 0x100); },
       "Malformed executable: certificate table overlaps the headers"},
      {"certificate table inside a section", [](Bytes& f) { CertificateAt(f, RelocRaw + 0x10); },
       "Malformed executable: certificate table overlaps section .reloc"},
      {"sections that overlap in memory",
       [](Bytes& f) { write_le32(&f[SectionsAt + 40 + 12], RsrcRva + 0x10); },
       "Malformed executable: sections .rsrc and .reloc overlap in memory"},
      // .reloc begins past .rsrc's virtual size but inside its bytes in the
      // file: an address there would read .rsrc's tail, not .reloc.
      {"a section's file bytes reaching over the next one's addresses",
       [](Bytes& f) { write_le32(&f[SectionsAt + 40 + 12], RsrcRva + 0x100); },
       "Malformed executable: sections .rsrc and .reloc overlap in memory"},
  };
  for (const Crafted& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = SmallExecutable();
    c.craft(file);
    EXPECT_EQ(MessageOf([&] { peimage::Image image(file); }), c.message);
  }
}

// Files that read, but that no copy could keep sound: the stamp names the
// reason instead of writing past its buffer or a file that is no executable.
TEST(PeImage, LayoutsThatCannotBeStampedAreRefused) {
  const Crafted cases[] = {
      {"resource section over the headers", ResourcesOverHeaders,
       "The executable's section .rsrc overlaps its headers"},
      {"sections that overlap in the file",
       [](Bytes& f) { write_le32(&f[SectionsAt + 40 + 20], RsrcRaw + 0x100); },
       "The executable's sections .rsrc and .reloc overlap in the file"},
      {"a resource section off the file alignment",
       [](Bytes& f) { write_le32(&f[OptionalAt + 36], 0x400); },
       "The executable's resource section does not start on its file alignment"},
      {"two resources on the same bytes",
       [](Bytes& f) { write_le32(&f[RsrcRaw + ManifestEntry], RsrcRva + RcDataBytes); },
       "The executable's resources TFORM1 and #1 share data bytes"},
      {"the description in two languages",
       [](Bytes& f) {
         SecondFormLanguage(f, 0x100);
         write_le32(&f[RsrcRaw + 0x100], RsrcRva + 0x110);
         write_le32(&f[RsrcRaw + 0x104], 4);
       },
       "The executable carries resource TFORM1 more than once (languages 1033 and 2052): "
       "ambiguous, as Windows picks one by the user's language"},
  };
  for (const Crafted& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = SmallExecutable();
    c.craft(file);
    const peimage::Image image(file);
    EXPECT_EQ(MessageOf([&] { image.WithRcData("TFORM1", Bytes{1, 2, 3}, true); }), c.message);
  }
}

// The resource section is written anew, so a directory that the loader reads
// (TLS callbacks, imports, the load configuration, ...) inside its addresses,
// its padding up to the next section included, would point at rebuilt bytes.
TEST(PeImage, StampingRefusesDirectoriesInsideTheResourceSection) {
  struct Placed {
    const char* what;
    std::uint32_t directory, rva, size;
    const char* message;  // nullptr: stamped
  };
  const Placed cases[] = {
      {"TLS after the resources' last byte", 9, RsrcRva + 0xF8, 0x18,
       "The executable's TLS directory lies inside its resource section, which stamping "
       "writes anew"},
      {"debug in the section's padding", 6, RsrcRva + 0x800, 0x1C,
       "The executable's debug directory lies inside its resource section, which stamping "
       "writes anew"},
      {"imports reaching into it from below", 1, RsrcRva - 0x100, 0x101,
       "The executable's import directory lies inside its resource section, which stamping "
       "writes anew"},
      {"a load configuration of no size at its first byte", 10, RsrcRva, 0,
       "The executable's load configuration directory lies inside its resource section, which "
       "stamping writes anew"},
      {"imports ending where it begins", 1, RsrcRva - 0x100, 0x100, nullptr},
      {"TLS in the section after it, which moves", 9, RelocRva + 0x10, 0x18, nullptr},
  };
  for (const Placed& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = SmallExecutable();
    write_le32(&file[DirectoriesAt + c.directory * 8], c.rva);
    write_le32(&file[DirectoriesAt + c.directory * 8 + 4], c.size);
    const peimage::Image image(file);
    if (c.message != nullptr) {
      EXPECT_EQ(MessageOf([&] { image.WithRcData("TFORM1", Bytes(0x1234), false); }), c.message);
      continue;
    }
    const Bytes stamped = image.WithRcData("TFORM1", Bytes(0x1234), false);
    const std::uint32_t moved = peimage::Image(stamped).Sections()[1].virtualAddress;
    const std::uint32_t expected = c.rva >= RelocRva ? c.rva - RelocRva + moved : c.rva;
    EXPECT_EQ(read_le32(&stamped[DirectoriesAt + c.directory * 8]), expected);
  }
}

// SmallExecutable with a read-only data section before the resources, in the
// room after the section table, that holds a debug directory of one entry
// whose data (a CodeView record) lies in .reloc, after the resources: as a
// linker lays out a build id, the table where the program's data is and the
// record in a debugging section.
constexpr std::uint32_t RdataRva = 0x800, RdataRaw = 0x1C0, RecordRva = RelocRva + 0x100;
const std::string Record = "RSDS a build id";

Bytes WithDebugDirectory() {
  Bytes f = SmallExecutable();
  write_le16(&f[PeAt + 6], 3);
  Section(f, 0, ".rdata", RdataRva, 0x40, RdataRaw, 0x40, 0x40000040);
  Section(f, 1, ".rsrc", RsrcRva, ManifestBytes + static_cast<std::uint32_t>(Manifest.size()),
          RsrcRaw, RsrcRawSize, 0x40000040);
  Section(f, 2, ".reloc", RelocRva, 12, RelocRaw, RelocRawSize, 0x42000040);
  write_le32(&f[DirectoriesAt + 6 * 8], RdataRva);
  write_le32(&f[DirectoriesAt + 6 * 8 + 4], 28);
  write_le32(&f[RdataRaw + 12], 2);  // IMAGE_DEBUG_TYPE_CODEVIEW
  write_le32(&f[RdataRaw + 16], static_cast<std::uint32_t>(Record.size()));
  write_le32(&f[RdataRaw + 20], RecordRva);
  write_le32(&f[RdataRaw + 24], RecordRva - RelocRva + RelocRaw);
  std::copy(Record.begin(), Record.end(), &f[RecordRva - RelocRva + RelocRaw]);
  return f;
}

// Where the address `rva` stands in the file, through the section that holds it.
std::uint32_t FileOffset(const peimage::Image& image, std::uint32_t rva) {
  for (const peimage::Section& s : image.Sections())
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
      return rva - s.virtualAddress + s.rawOffset;
  ADD_FAILURE() << "no section holds " << rva;
  return 0;
}

// Everything after the resources moves, so every address and file offset
// that points there must move with it: the debug entries are rewritten
// wherever their table is, other directories that hold addresses of what
// moves are refused by name.
TEST(PeImage, StampingMovesWhatPointsAfterTheResources) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> craft;
    const char* message;  // nullptr: stamped, and the record found where the entry says
  };
  const auto entry = [](Bytes& f, std::uint32_t field, std::uint32_t value) {
    write_le32(&f[RdataRaw + field], value);
  };
  const auto directory = [](Bytes& f, std::uint32_t d, std::uint32_t rva, std::uint32_t size) {
    write_le32(&f[DirectoriesAt + d * 8], rva);
    write_le32(&f[DirectoriesAt + d * 8 + 4], size);
  };
  const Case cases[] = {
      {"the table before the resources, the record after them", [](Bytes&) {}, nullptr},
      {"the record not loaded, only in the file", [&](Bytes& f) { entry(f, 20, 0); }, nullptr},
      {"the table after the resources too",
       [&](Bytes& f) {
         std::copy_n(&f[RdataRaw], 28, &f[RelocRaw + 0x40]);
         directory(f, 6, RelocRva + 0x40, 28);
       },
       nullptr},
      {"the record before the resources",
       [&](Bytes& f) {
         std::copy(Record.begin(), Record.end(), &f[RdataRaw + 0x20]);
         entry(f, 20, RdataRva + 0x20), entry(f, 24, RdataRaw + 0x20);
       },
       nullptr},
      {"the record in the resource section's addresses",
       [&](Bytes& f) { entry(f, 20, RsrcRva + 0x300); },
       "The executable's debug data lies inside its resource section, which stamping writes "
       "anew"},
      {"the record in the resource section's bytes",
       [&](Bytes& f) { entry(f, 20, 0), entry(f, 24, RsrcRaw + 0x1F8); },
       "The executable's debug data lies inside its resource section, which stamping writes "
       "anew"},
      // Nothing reads it, but it moves as addresses past the last section
      // do: stamping other data and back gives the same bytes.
      {"the record past the end of the file",
       [&](Bytes& f) { entry(f, 20, 0), entry(f, 24, FileSize + 0x100); }, nullptr},
      {"imports after the resources", [&](Bytes& f) { directory(f, 1, RelocRva + 0x40, 0x28); },
       "The executable's import directory lies in section .reloc after its resources, which "
       "stamping moves"},
      {"a load configuration after the resources",
       [&](Bytes& f) { directory(f, 10, RelocRva + 0x40, 0x40); },
       "The executable's load configuration directory lies in section .reloc after its "
       "resources, which stamping moves"},
      {"base relocations of bytes after the resources",
       [&](Bytes& f) { write_le32(&f[RelocRaw], RelocRva); },
       "The executable's base relocation directory applies to section .reloc after its "
       "resources, which stamping moves"},
      {"imports past every section, which move as addresses there do",
       [&](Bytes& f) { directory(f, 1, 0x40000, 0x28); }, nullptr},
      {"TLS callbacks after the resources",
       [&](Bytes& f) {
         directory(f, 9, RdataRva + 0x20, 0x18);
         write_le32(&f[RdataRaw + 0x20 + 12], RelocRva + 0x80);
       },
       "The executable's TLS directory points into section .reloc after its resources, which "
       "stamping moves"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = WithDebugDirectory();
    c.craft(file);
    const peimage::Image image(file);
    if (c.message != nullptr) {
      EXPECT_EQ(MessageOf([&] { image.WithRcData("TFORM1", Bytes(0x1234), false); }), c.message);
      continue;
    }
    const Bytes stamped = image.WithRcData("TFORM1", Bytes(0x1234), false);
    const peimage::Image again(stamped);
    const std::uint32_t shift = again.Sections()[2].virtualAddress - RelocRva;
    const std::uint32_t fileShift = again.Sections()[2].rawOffset - RelocRaw;
    ASSERT_GT(shift, 0u);
    const auto moved = [&](std::uint32_t rva) { return rva >= RelocRva ? rva + shift : rva; };
    const std::uint32_t table = read_le32(&file[DirectoriesAt + 6 * 8]);
    ASSERT_EQ(read_le32(&stamped[DirectoriesAt + 6 * 8]), moved(table));
    const std::uint8_t* old = &file[FileOffset(image, table)];
    const std::uint8_t* now = &stamped[FileOffset(again, moved(table))];
    const std::uint32_t address = read_le32(now + 20), offset = read_le32(now + 24);
    EXPECT_EQ(address, read_le32(old + 20) == 0 ? 0 : moved(read_le32(old + 20)));
    EXPECT_EQ(offset, read_le32(old + 24) >= RelocRaw ? read_le32(old + 24) + fileShift
                                                      : read_le32(old + 24));
    if (read_le32(old + 24) < FileSize) {
      EXPECT_EQ(Text(std::span(stamped).subspan(offset, Record.size())), Record);
    }
    if (address != 0) {
      EXPECT_EQ(FileOffset(again, address), offset);
    }
  }
}

#ifndef _WIN32
// A file too large for the header's 32-bit offsets is refused before a byte
// of it is read: the mapping reserves no memory and holds only zeros.
TEST(PeImage, AFileOfMoreThan2GiBIsRefused) {
  const std::size_t size = std::size_t{0x80000000};
  void* mapping =
      mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const std::span<const std::uint8_t> file(static_cast<const std::uint8_t*>(mapping), size);
  EXPECT_EQ(MessageOf([&] { peimage::Image image(file); }), "The executable is larger than 2 GiB");
  munmap(mapping, size);
}
#endif

// Every command finds the description through Find: two copies of it are
// refused there, not only by the stamp.
TEST(PeImage, TheDescriptionInTwoLanguagesIsAmbiguous) {
  Bytes file = SmallExecutable();
  SecondFormLanguage(file, 0x100);
  write_le32(&file[RsrcRaw + 0x100], RsrcRva + 0x110);
  const peimage::Image image(file);
  EXPECT_EQ(image.Resources().size(), 3u);
  EXPECT_EQ(MessageOf([&] { image.Find(peimage::ResourceTypeRcData, "TFORM1"); }),
            "The executable carries resource TFORM1 more than once (languages 1033 and 2052): "
            "ambiguous, as Windows picks one by the user's language");
}

}  // namespace

namespace {

// Stamping lays the resource section out from the tree alone, and the copy
// ends on the file alignment: so stamping a stamped file again gives what
// stamping the first file once gives, and a signer's padding before the
// certificate table leaves no trace once the table is dropped.
TEST(PeImage, StampingAStampedFileIsStampingOnce) {
  // The type directory lists RCDATA by number before a type by name, which
  // Windows wants first: the copy puts the named one first, and a second
  // stamp must not lay the section out anew from that order, neither the
  // directories nor the names (the named type's resource is named too).
  constexpr std::uint32_t TypeNameText = 0x100, ManifestNameText = 0x108;
  Bytes namedTypeAfter = SmallExecutable();
  write_le16(&namedTypeAfter[RsrcRaw + TypeNameText], 1);
  write_le16(&namedTypeAfter[RsrcRaw + TypeNameText + 2], 'X');
  write_le16(&namedTypeAfter[RsrcRaw + ManifestNameText], 1);
  write_le16(&namedTypeAfter[RsrcRaw + ManifestNameText + 2], 'A');
  Directory(namedTypeAfter, TypeDir, 1, 1);
  Entry(namedTypeAfter, TypeDir + 24, 0x80000000 | TypeNameText, 0x80000000 | ManifestNames);
  Directory(namedTypeAfter, ManifestNames, 1, 0);
  Entry(namedTypeAfter, ManifestNames + 16, 0x80000000 | ManifestNameText,
        0x80000000 | ManifestLanguages);
  // Bytes after the last section, of an odd length.
  Bytes oddTail = SmallExecutable();
  oddTail.insert(oddTail.end(), {'a', 'b', 'c'});

  const Bytes a = {'T', 'P', 'F', '0', 1, 2, 3}, b(0x345, 0x5B);
  for (const auto& [what, stub] : {std::pair{"small", SmallExecutable()},
                                   std::pair{"named type after a numbered one", namedTypeAfter},
                                   std::pair{"odd tail", oddTail}}) {
    SCOPED_TRACE(what);
    const Bytes withA = peimage::Image(stub).WithRcData("TFORM1", a, false);
    const Bytes withB = peimage::Image(stub).WithRcData("TFORM1", b, false);
    EXPECT_EQ(peimage::Image(withA).WithRcData("TFORM1", b, false), withB);
    EXPECT_EQ(peimage::Image(withB).WithRcData("TFORM1", b, false), withB);
    EXPECT_EQ(withB.size() % 0x200, 0u);
    const peimage::Image image(withB);
    for (const peimage::Section& section : image.Sections())
      EXPECT_EQ(section.rawSize % 0x200, 0u) << section.name;
    EXPECT_EQ(Text(image.DataOf(*image.Find(peimage::ResourceTypeRcData, "TFORM1"))), Text(b));

    // Signed: padded to eight bytes, then a certificate table.
    Bytes signedStub = stub;
    signedStub.resize((stub.size() + 7) & ~std::size_t{7}, 0);
    write_le32(&signedStub[DirectoriesAt + 4 * 8], static_cast<std::uint32_t>(signedStub.size()));
    write_le32(&signedStub[DirectoriesAt + 4 * 8 + 4], 16);
    signedStub.resize(signedStub.size() + 16, 0xCE);
    EXPECT_EQ(peimage::Image(signedStub).WithRcData("TFORM1", b, true), withB);
  }
}

// A version resource as a resource compiler writes it: blocks of length,
// value length, type (0 binary, 1 text), key and value, each part on a
// 32-bit boundary.
Bytes VersionBlock(const std::u16string& key, const Bytes& value, std::uint16_t valueLength,
                   std::uint16_t type, const std::vector<Bytes>& children = {}) {
  Bytes block(6);
  for (const char16_t unit : key) block.push_back(unit & 0xFF), block.push_back(unit >> 8);
  block.insert(block.end(), {0, 0});
  while (block.size() % 4 != 0) block.push_back(0);
  block.insert(block.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    while (block.size() % 4 != 0) block.push_back(0);
    block.insert(block.end(), child.begin(), child.end());
  }
  write_le16(&block[0], static_cast<std::uint16_t>(block.size()));
  write_le16(&block[2], valueLength);
  write_le16(&block[4], type);
  return block;
}

Bytes VersionText(const std::u16string& key, const std::u16string& text) {
  Bytes value;
  for (const char16_t unit : text) value.push_back(unit & 0xFF), value.push_back(unit >> 8);
  value.insert(value.end(), {0, 0});
  return VersionBlock(key, value, static_cast<std::uint16_t>(text.size() + 1), 1);
}

Bytes VersionResource() {
  Bytes fixed(52);
  write_le32(&fixed[0], 0xFEEF04BD);
  write_le32(&fixed[4], 0x10000);
  write_le32(&fixed[8], 0x00010002), write_le32(&fixed[12], 0x00030004);   // file 1.2.3.4
  write_le32(&fixed[16], 0x00050006), write_le32(&fixed[20], 0x00070008);  // product 5.6.7.8
  const Bytes table =
      VersionBlock(u"040904B0", {}, 0, 1,
                   {VersionText(u"ProductName", u"Quorvex \u7801\u8868"),
                    VersionText(u"FileVersion", u"1.2.3"), VersionText(u"Comments", u"a\nb\\")});
  return VersionBlock(u"VS_VERSION_INFO", fixed, 52, 0,
                      {VersionBlock(u"StringFileInfo", {}, 0, 1, {table})});
}

// The small executable with the manifest's place taken by a version resource.
Bytes WithVersionResource(const Bytes& version) {
  Bytes f = SmallExecutable();
  EXPECT_LE(version.size(), RsrcRawSize - ManifestBytes);
  Entry(f, TypeDir + 24, 16, 0x80000000 | ManifestNames);
  std::fill(&f[RsrcRaw + ManifestBytes], &f[RsrcRaw + RsrcRawSize], 0);
  std::copy(version.begin(), version.end(), &f[RsrcRaw + ManifestBytes]);
  write_le32(&f[RsrcRaw + ManifestEntry + 4], static_cast<std::uint32_t>(version.size()));
  return f;
}

TEST(PeImage, ReadsTheVersionResource) {
  EXPECT_EQ(peimage::Image(SmallExecutable()).Version(), std::nullopt);
  const Bytes file = WithVersionResource(VersionResource());
  const auto version = peimage::Image(file).Version();
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(std::vector<std::uint16_t>(version->fileVersion, version->fileVersion + 4),
            (std::vector<std::uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<std::uint16_t>(version->productVersion, version->productVersion + 4),
            (std::vector<std::uint16_t>{5, 6, 7, 8}));
  // Texts as UTF-8; what could drive a terminal or pass for an escape, escaped.
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"ProductName", "Quorvex \xE7\xA0\x81\xE8\xA1\xA8"},
      {"FileVersion", "1.2.3"},
      {"Comments", "a\\u000Ab\\u005C"}};
  EXPECT_EQ(version->strings, strings);
}

// A version resource of two string tables (one without a ProductVersion)
// and a translation, as the resource compiler lays one out.
Bytes TwoTableVersion(std::uint32_t fileHigh, std::uint32_t fileLow, std::uint32_t productHigh,
                      std::uint32_t productLow, const std::u16string& fileText,
                      const std::u16string* productText) {
  Bytes fixed(52);
  write_le32(&fixed[0], 0xFEEF04BD);
  write_le32(&fixed[4], 0x10000);
  write_le32(&fixed[8], fileHigh), write_le32(&fixed[12], fileLow);
  write_le32(&fixed[16], productHigh), write_le32(&fixed[20], productLow);
  std::vector<Bytes> english = {VersionText(u"ProductName", u"Quorvex"),
                                VersionText(u"FileVersion", fileText)};
  if (productText != nullptr) english.push_back(VersionText(u"ProductVersion", *productText));
  std::vector<Bytes> chinese = {VersionText(u"FileVersion", fileText),
                                VersionText(u"ProductVersion", u"1.0")};
  if (productText != nullptr) chinese.back() = VersionText(u"ProductVersion", *productText);
  chinese.push_back(VersionText(u"Comments", u"\u7801"));
  const Bytes translation = VersionBlock(u"Translation", {0x09, 0x04, 0xB0, 0x04}, 4, 0);
  return VersionBlock(u"VS_VERSION_INFO", fixed, 52, 0,
                      {VersionBlock(u"StringFileInfo", {}, 0, 1,
                                    {VersionBlock(u"040904B0", {}, 0, 1, english),
                                     VersionBlock(u"080404B0", {}, 0, 1, chinese)}),
                       VersionBlock(u"VarFileInfo", {}, 0, 1, {translation})});
}

// Setting a version rewrites the fixed part and the texts that go with it in
// every string table, and lays every block out as the resource compiler
// does, lengths, value lengths and padding: the bytes are the ones it would
// write for those values.
TEST(PeImage, StampingSetsTheVersion) {
  const std::u16string productText = u"5.6.7.8";
  const Bytes original =
      TwoTableVersion(0x00010002, 0x00030004, 0x00050006, 0x00070008, u"1.2.3", nullptr);
  struct Case {
    const char* what;
    peimage::VersionSetting setting;
    Bytes expected;
  };
  const Case cases[] = {
      {"nothing set: the same bytes", {}, original},
      {"the file version",
       {std::array<std::uint16_t, 4>{9, 0, 65535, 1}, std::nullopt},
       TwoTableVersion(0x00090000, 0xFFFF0001, 0x00050006, 0x00070008, u"9.0.65535.1", nullptr)},
      {"both, a table without ProductVersion getting it last",
       {std::array<std::uint16_t, 4>{2, 0, 0, 0}, std::array<std::uint16_t, 4>{5, 6, 7, 8}},
       TwoTableVersion(0x00020000, 0, 0x00050006, 0x00070008, u"2.0.0.0", &productText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(peimage::WithVersion(original, c.setting), c.expected);
    // Set again, nothing changes.
    EXPECT_EQ(peimage::WithVersion(c.expected, c.setting), c.expected);
  }

  // Through the stamp (the one-table resource, which fits the small
  // executable): read back as set, the form stamped beside it, and stamped
  // again the same bytes.
  const Bytes file = WithVersionResource(VersionResource());
  const peimage::VersionSetting both = cases[2].setting;
  const Bytes stamped = peimage::Image(file).WithRcData("TFORM1", Bytes(0x1234, 7), false, both);
  const peimage::Image image(stamped);
  const auto version = image.Version();
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(std::vector<std::uint16_t>(version->fileVersion, version->fileVersion + 4),
            (std::vector<std::uint16_t>{2, 0, 0, 0}));
  EXPECT_EQ(std::vector<std::uint16_t>(version->productVersion, version->productVersion + 4),
            (std::vector<std::uint16_t>{5, 6, 7, 8}));
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"ProductName", "Quorvex \xE7\xA0\x81\xE8\xA1\xA8"},
      {"FileVersion", "2.0.0.0"},
      {"Comments", "a\\u000Ab\\u005C"},
      {"ProductVersion", "5.6.7.8"}};
  EXPECT_EQ(version->strings, strings);
  EXPECT_EQ(Text(image.DataOf(*image.Find(peimage::ResourceTypeRcData, "TFORM1"))),
            std::string(0x1234, 7));
  EXPECT_EQ(image.WithRcData("TFORM1", Bytes(0x1234, 7), false, both), stamped);

  EXPECT_EQ(MessageOf([&] {
              peimage::Image(SmallExecutable()).WithRcData("TFORM1", Bytes{1}, false, both);
            }),
            "The executable carries no version resource to set the version in");
  // A text whose length claims more than its block holds, cut at an odd
  // byte: the result reads, and setting the versions again keeps it.
  Bytes cut = VersionResource();
  const std::size_t comments = cut.size() - VersionText(u"Comments", u"a\nb\\").size();
  write_le16(&cut[comments + 2], 0x100);
  write_le16(&cut[comments], static_cast<std::uint16_t>(read_le16(&cut[comments]) - 1));
  for (std::size_t at : {std::size_t{0}, std::size_t{40 + 52}, std::size_t{40 + 52 + 36}})
    write_le16(&cut[at], static_cast<std::uint16_t>(read_le16(&cut[at]) - 1));
  cut.pop_back();
  const peimage::VersionSetting fileOnly{std::array<std::uint16_t, 4>{2, 0, 0, 0}, std::nullopt};
  const Bytes set = peimage::WithVersion(cut, fileOnly);
  EXPECT_EQ(peimage::WithVersion(set, fileOnly), set);
  EXPECT_TRUE(peimage::Image(WithVersionResource(set)).Version().has_value());

  // Texts added to a thousand tables would pass what a block's length holds.
  std::vector<Bytes> tables(1000, VersionBlock(u"040904B0", {}, 0, 1));
  Bytes fixed(52);
  write_le32(&fixed[0], 0xFEEF04BD);
  const Bytes many = VersionBlock(u"VS_VERSION_INFO", fixed, 52, 0,
                                  {VersionBlock(u"StringFileInfo", {}, 0, 1, tables)});
  EXPECT_EQ(MessageOf([&] { peimage::WithVersion(many, both); }),
            "The executable's version resource would outgrow 64 KiB");
}

TEST(PeImage, AVersionResourceThatDoesNotReadIsRefused) {
  const Bytes good = VersionResource();
  // The string file info's block: after the root's header, key and fixed part.
  constexpr std::size_t StringFileInfo = 40 + 52;
  struct VersionDamage {
    const char* what;
    std::size_t offset;
    std::uint16_t value;
    const char* message;
  };
  const VersionDamage damages[] = {
      {"root longer than the resource", 0, static_cast<std::uint16_t>(good.size() + 4),
       "block leaves its parent"},
      {"root shorter than its header", 0, 4, "block leaves its parent"},
      {"child longer than the root", StringFileInfo, 0x7FF0, "block leaves its parent"},
      {"key not terminated in the block", 0, 20, "key is not terminated"},
      {"another key", 6 + 2 * 14, 'X', "does not begin with VS_VERSION_INFO"},
      {"no fixed part", 40, 0, "has no fixed part"},
  };
  for (const VersionDamage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Bytes version = good;
    write_le16(&version[damage.offset], damage.value);
    const Bytes file = WithVersionResource(version);
    EXPECT_EQ(MessageOf([&] { peimage::Image(file).Version(); }),
              std::string("Malformed executable: version resource ") + damage.message);
  }
  // Cut anywhere: refused or read, never read outside the resource.
  for (std::size_t size = 0; size < good.size(); ++size) {
    const Bytes file = WithVersionResource(Bytes(good.begin(), good.begin() + size));
    try {
      (void)peimage::Image(file).Version();
    } catch (const platform::Exception&) {
    }
  }
  // Two of them: Windows would pick one by the user's language.
  Bytes twice = WithVersionResource(good);
  Entry(twice, TypeDir + 16, 16, 0x80000000 | RcDataNames);
  EXPECT_EQ(MessageOf([&] { peimage::Image(twice).Version(); }),
            "The executable carries more than one version resource: ambiguous, as Windows picks "
            "one by the user's language");
}

// Texts of a hostile file reach a terminal only as printable UTF-8: what is
// no character, or could drive the terminal, stands as an escape.
TEST(ShownText, EscapesWhatIsNoPrintableCharacter) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool utf16BigEndian;
    std::string shown;
  };
  const Case utf16[] = {
      {"ASCII", {'A', 0, 'z', 0}, false, "Az"},
      {"big-endian", {0, 'A', 0x4E, 0x2D}, true, "A\xE4\xB8\xAD"},
      {"two and three bytes in UTF-8", {0xE9, 0, 0x2D, 0x4E}, false, "\xC3\xA9\xE4\xB8\xAD"},
      {"a surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, false, "\xF0\x9F\x98\x80"},
      {"controls, DEL, C1 and the backslash",
       {0x1B, 0, 0x7F, 0, 0x85, 0, '\\', 0},
       false,
       "\\u001B\\u007F\\u0085\\u005C"},
      {"unpaired surrogates", {0x00, 0xD8, 'A', 0, 0x00, 0xDC}, false, "\\uD800A\\uDC00"},
      {"a high surrogate last", {'A', 0, 0xFF, 0xDB}, false, "A\\uDBFF"},
      {"an odd last byte", {'A', 0, 'B'}, false, "A"},
  };
  for (const Case& c : utf16) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(peimage::ShownUtf16(c.bytes, c.utf16BigEndian), c.shown);
  }
  const Case utf8[] = {
      {"characters of every length",
       {'A', 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80},
       false,
       "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"controls and the backslash", {'\n', 0xC2, 0x9B, '\\'}, false, "\\u000A\\u009B\\u005C"},
      {"overlong forms", {0xC0, 0x80, 0xE0, 0x80, 0x80}, false, "\\xC0\\x80\\xE0\\x80\\x80"},
      {"a surrogate", {0xED, 0xA0, 0x80}, false, "\\xED\\xA0\\x80"},
      {"past U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false, "\\xF4\\x90\\x80\\x80"},
      {"cut short", {'A', 0xE4, 0xB8}, false, "A\\xE4\\xB8"},
      {"a continuation byte missing", {0xE4, 'B', 0xAD}, false, "\\xE4B\\xAD"},
      {"no lead byte", {0xFF, 0xF5}, false, "\\xFF\\xF5"},
  };
  for (const Case& c : utf8) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(peimage::ShownUtf8(c.bytes), c.shown);
  }
}

}  // namespace
