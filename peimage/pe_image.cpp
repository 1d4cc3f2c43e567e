// Reading: the headers, the section table and the resource tree, each field
// checked before it is used.
#include "peimage/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "peimage/detail/pe_layout.h"
#include "platform/runtime/ascii.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace peimage {

using platform::read_le16;
using platform::read_le32;

namespace {

// Never returns, so the code after a check can rely on what the check established. Thrown from the
// constructor, it leaves no half-read Image behind.
[[noreturn]] void Malformed(const std::string& what) {
  throw platform::Exception("Malformed executable: " + what);
}

// True when [offset, offset + size) lies inside a buffer of `total` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  // The first comparison keeps the subtraction from wrapping, and no sum is formed that could
  // overflow. With a total of 10, offset 10 with size 0 is inside, while offset 12 is refused
  // before 10 - 12 is worked out.
  return offset <= total && size <= total - offset;
}

}  // namespace

// The text is a run of raw bytes, so unit i starts at byte 2 * i and is put together bytewise,
// whatever its alignment. The caller keeps i below Length().
char16_t ResourceId::CodeUnit(std::size_t i) const {
  return static_cast<char16_t>(read_le16(&text[2 * i]));
}

std::string ResourceId::Display() const {
  std::string display;
  if (number) return display.append("#").append(std::to_string(*number));
  for (std::size_t i = 0; i < Length(); ++i) {
    const char16_t unit = CodeUnit(i);
    if (unit >= 0x20 && unit < 0x7F && unit != u'\\') {
      display += static_cast<char>(unit);
    } else {
      // A 16-bit unit takes at most four hex digits, so the escape needs seven bytes with its
      // terminator.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
      display += escape;
    }
  }
  return display;
}

// Compares without regard to ASCII case. A numbered id never matches, and the equal lengths keep
// asciiName[i] in range.
bool ResourceId::Matches(const std::string& asciiName) const {
  if (number || Length() != asciiName.size()) return false;
  for (std::size_t i = 0; i < Length(); ++i) {
    const char16_t unit = CodeUnit(i);
    // This test must precede the narrowing casts: unit 0x0141 would otherwise be cut to 0x41 and
    // pass for 'A'.
    if (unit > 0x7F ||
        platform::AsciiUpper(static_cast<char>(unit)) != platform::AsciiUpper(asciiName[i]))
      return false;
  }
  return true;
}

// Unlike Matches, this compares the name's bytes exactly, so names that differ only in case are
// different ids.
bool ResourceId::operator==(const ResourceId& other) const {
  return number == other.number &&
         std::equal(text.begin(), text.end(), other.text.begin(), other.text.end());
}

bool Image::LooksLikeExecutable(std::span<const std::uint8_t> file) {
  // The size test also covers the read below: the four bytes at 0x3C end exactly at byte 64.
  if (file.size() < DosHeaderSize || file[0] != 'M' || file[1] != 'Z') return false;
  const std::uint32_t pe = read_le32(&file[DosPeOffsetField]);
  return Inside(pe, 4, file.size()) && file[pe] == 'P' && file[pe + 1] == 'E' &&
         file[pe + 2] == 0 && file[pe + 3] == 0;
}

// Reads in order of dependence: each header gives the place or size of the next, and addresses are
// resolved only once the sections are checked. The Image keeps a view of the file, not a copy, so
// the bytes must outlive it.
Image::Image(std::span<const std::uint8_t> file) : file_(file) {
  // Below this every offset and every sum of an offset and a size inside the
  // file fits the header's 32-bit fields.
  if (file.size() > MaxFileSize) throw platform::Exception("The executable is larger than 2 GiB");
  if (!LooksLikeExecutable(file)) Malformed("no PE signature");
  peOffset_ = read_le32(&file[DosPeOffsetField]);
  const std::uint32_t coff = peOffset_ + 4;
  if (!Inside(coff, CoffHeaderSize, file.size())) Malformed("file header cut short");
  machine_ = read_le16(&file[coff + CoffMachine]);
  const std::uint16_t sectionCount = read_le16(&file[coff + CoffSectionCount]);
  const std::uint16_t optionalSize = read_le16(&file[coff + CoffOptionalHeaderSize]);

  optionalHeader_ = coff + CoffHeaderSize;
  if (!Inside(optionalHeader_, optionalSize, file.size())) Malformed("optional header cut short");
  if (optionalSize < 2) Malformed("no optional header");
  const std::uint16_t magic = read_le16(&file[optionalHeader_]);
  if (magic != OptionalMagic32 && magic != OptionalMagic64)
    Malformed("unknown optional header magic");
  is64_ = magic == OptionalMagic64;
  const std::uint32_t directoriesAt = is64_ ? OptDataDirectories64 : OptDataDirectories32;
  // Covers every fixed field read below, up to the directory count, which is the last four bytes
  // before the directories: offset 92 in PE32, 108 in PE32+.
  if (optionalSize < directoriesAt) Malformed("optional header cut short");
  const std::uint8_t* optional = &file[optionalHeader_];
  sectionAlignment_ = read_le32(optional + OptSectionAlignment);
  fileAlignment_ = read_le32(optional + OptFileAlignment);
  sizeOfImage_ = read_le32(optional + OptSizeOfImage);
  checkSum_ = read_le32(optional + OptCheckSum);
  subsystem_ = read_le16(optional + OptSubsystem);
  dataDirectoryCount_ = read_le32(optional + directoriesAt - 4);
  // The limit of 16 is tested first because the product is 32 bits wide: a count of 0x20000000
  // times 8 would wrap to 0 and seem to fit. A PE32 header of 224 bytes leaves 224 - 96 = 128
  // bytes, just enough for 16 directories.
  if (dataDirectoryCount_ > MaxDataDirectories ||
      dataDirectoryCount_ * DataDirectorySize > optionalSize - directoriesAt)
    Malformed("data directories do not fit the optional header");
  dataDirectories_ = optionalHeader_ + directoriesAt;
  // Clearing the lowest set bit leaves 0 only for a power of two: 0x1000 & 0x0FFF is 0, but 0x1800
  // & 0x17FF is 0x1000. Zero would pass that test, so it is refused separately.
  if (fileAlignment_ == 0 || (fileAlignment_ & (fileAlignment_ - 1)) != 0 ||
      sectionAlignment_ == 0 || (sectionAlignment_ & (sectionAlignment_ - 1)) != 0)
    Malformed("alignment is not a power of two");
  // What Windows loads; anything larger would make a copy pad each section
  // out to gigabytes.
  if (fileAlignment_ < MinFileAlignment || fileAlignment_ > MaxFileAlignment)
    Malformed("file alignment is outside 512 to 64K");
  if (sectionAlignment_ < fileAlignment_) Malformed("section alignment is below file alignment");

  // The table's place follows from the header's declared size, not from the number of directories,
  // so bytes left over after the directories are skipped.
  sectionTable_ = optionalHeader_ + optionalSize;
  if (!Inside(sectionTable_, std::uint64_t{sectionCount} * SectionHeaderSize, file.size()))
    Malformed("section table cut short");
  headersEnd_ = sectionTable_ + std::uint32_t{sectionCount} * SectionHeaderSize;
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::uint8_t* header = &file[sectionTable_ + i * SectionHeaderSize];
    Section section;
    // A name that fills all 8 bytes has no terminator; the search then ends at header + 8 and
    // takes all of them.
    section.name.assign(reinterpret_cast<const char*>(header),
                        std::find(header, header + 8, 0) - header);
    section.virtualSize = read_le32(header + SectionVirtualSize);
    section.virtualAddress = read_le32(header + SectionVirtualAddress);
    section.rawSize = read_le32(header + SectionRawSize);
    section.rawOffset = read_le32(header + SectionRawOffset);
    section.characteristics = read_le32(header + SectionCharacteristics);
    if (section.rawSize != 0 && !Inside(section.rawOffset, section.rawSize, file.size()))
      Malformed("section " + section.name + " lies outside the file");
    sections_.push_back(section);
  }
  // Must come before ReadResources, which relies on an address belonging to at most one section.
  RequireSeparateAddresses();

  // Directory 4 exists only when the count is at least 5.
  if (dataDirectoryCount_ > DirectoryCertificates) {
    const std::uint8_t* entry = &file[dataDirectories_ + DirectoryCertificates * DataDirectorySize];
    certificateOffset_ = read_le32(entry);  // a file offset, not an address
    certificateSize_ = read_le32(entry + 4);
    CheckCertificateTable();
  }
  ReadResources();
}

// Windows loads only sections whose address ranges do not overlap; where
// they did, an address would stand for the bytes of two sections, and what
// one reader shows need not be what another, or Windows, takes. A section's
// range is what it takes in memory, or what its bytes in the file cover
// where that is more: an address is read from those bytes.
void Image::RequireSeparateAddresses() const {
  // Sorts pointers, so that sections_ keeps the order of the section table.
  std::vector<const Section*> byAddress;
  for (const Section& section : sections_) byAddress.push_back(&section);
  std::sort(byAddress.begin(), byAddress.end(), [](const Section* a, const Section* b) {
    return a->virtualAddress < b->virtualAddress;
  });
  for (std::size_t i = 1; i < byAddress.size(); ++i) {
    const Section& before = *byAddress[i - 1];
    const std::uint32_t span = std::max(before.virtualSize, before.rawSize);
    // In address order, comparing neighbours is enough. Ranges may touch: a span of 0x1000 from
    // 0x1000 allows the next section at 0x2000, but not at 0x1FFF. The 64-bit sum cannot wrap near
    // the top of the address space.
    if (std::uint64_t{before.virtualAddress} + span > byAddress[i]->virtualAddress)
      Malformed("sections " + before.name + " and " + byAddress[i]->name + " overlap in memory");
  }
}

// A signature covers the image up to its certificate table, which is
// appended after the last section's bytes; one that overlaps the headers or
// a section cannot be verified, and cutting the file there would cut the
// image.
void Image::CheckCertificateTable() const {
  // Size 0 means that there is no table, and the offset is then ignored.
  if (certificateSize_ == 0) return;
  if (!Inside(certificateOffset_, certificateSize_, file_.size()))
    Malformed("certificate table lies outside the file");
  if (certificateOffset_ < headersEnd_) Malformed("certificate table overlaps the headers");
  for (const Section& section : sections_)
    if (section.rawSize != 0 &&
        certificateOffset_ < std::uint64_t{section.rawOffset} + section.rawSize)
      Malformed("certificate table overlaps section " + section.name);
}

// The whole range must lie in the file bytes of one section. For a section at address 0x2000 with
// 0x400 bytes at file offset 0x600, address 0x2010 with size 0x20 gives 0x610; address 0x23F0
// gives nothing, as 0x3F0 + 0x20 passes 0x400. Memory beyond the raw bytes has no file offset.
std::optional<std::uint32_t> Image::FileOffsetOf(std::uint32_t rva, std::uint32_t size) const {
  for (const Section& section : sections_) {
    if (rva < section.virtualAddress) continue;
    const std::uint64_t within = rva - section.virtualAddress;
    if (Inside(within, size, section.rawSize))
      return static_cast<std::uint32_t>(section.rawOffset + within);
  }
  return std::nullopt;
}

void Image::ReadResources() {
  if (dataDirectoryCount_ <= DirectoryResources) return;
  const std::uint8_t* entry = &file_[dataDirectories_ + DirectoryResources * DataDirectorySize];
  const std::uint32_t rva = read_le32(entry);
  if (rva == 0 && read_le32(entry + 4) == 0) return;
  // At most one section can match, since their ranges were found separate with the raw sizes
  // counted, so the loop needs no early exit.
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& section = sections_[i];
    if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize) {
      resourceSection_ = i;
      resourceRoot_ = section.rawOffset + (rva - section.virtualAddress);
    }
  }
  if (!resourceSection_) Malformed("resource directory lies outside every section");
  const Section& section = sections_[*resourceSection_];
  // The tree may reach to the end of the section's raw bytes; the size that the directory entry
  // declares is not used as a limit. A root 0x10 into a section of 0x400 bytes leaves 0x3F0.
  resourceTreeSize_ = section.rawOffset + section.rawSize - resourceRoot_;
  Resource path{};
  Reached reached;
  ReadResourceDirectory(0, 0, path, reached);
  // Checked once the tree is read: a set of them would cost more than the
  // resources themselves.
  std::sort(reached.dataEntries.begin(), reached.dataEntries.end());
  if (std::adjacent_find(reached.dataEntries.begin(), reached.dataEntries.end()) !=
      reached.dataEntries.end())
    Malformed("resource data entry is reached twice");
}

// Offsets inside the tree count from its root and must stay inside the
// resource section. Each directory and data entry is reached once, so that
// every resource read stands for bytes of its own in the file.
void Image::ReadResourceDirectory(std::uint32_t offset, int level, Resource& path,
                                  Reached& reached) {
  // Without this, many entries could lead to the same directory and multiply the work and the
  // resources read from a small file.
  if (!reached.directories.insert(offset).second) Malformed("resource directory is reached twice");
  if (!Inside(offset, ResourceDirectorySize, resourceTreeSize_))
    Malformed("resource directory cut short");
  const std::uint8_t* directory = &file_[resourceRoot_ + offset];
  const std::uint32_t count = std::uint32_t{read_le16(directory + ResDirNamedEntries)} +
                              read_le16(directory + ResDirIdEntries);
  const std::uint32_t entries = offset + ResourceDirectorySize;
  // The count can reach 131070, as two 16-bit counts are added; it is checked against the tree
  // before the loop reads an entry.
  if (!Inside(entries, std::uint64_t{count} * ResourceEntrySize, resourceTreeSize_))
    Malformed("resource directory entries cut short");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = entries + i * ResourceEntrySize;
    const ResourceId id = ReadResourceId(entry);
    const std::uint32_t target = read_le32(&file_[resourceRoot_ + entry + 4]);
    const bool isDirectory = (target & ResourceHighBit) != 0;
    // One path serves the whole walk: level 0 sets the type, level 1 the name, and each later
    // sibling overwrites them. Level 2 gives the language, and the leaf takes a copy of the path.
    if (level == 0) path.type = id;
    if (level == 1) path.name = id;
    if (level < 2) {
      if (!isDirectory) Malformed("resource data above the language level");
      ReadResourceDirectory(target & ~ResourceHighBit, level + 1, path, reached);
      continue;
    }
    if (isDirectory) Malformed("resource tree nested deeper than three levels");
    if (!id.number) Malformed("resource language is not a number");
    if (!Inside(target, ResourceDataEntrySize, resourceTreeSize_))
      Malformed("resource data entry cut short");
    reached.dataEntries.push_back(target);
    const std::uint8_t* data = &file_[resourceRoot_ + target];
    Resource resource = path;
    resource.language = *id.number;
    resource.rva = read_le32(data + ResDataRva);
    resource.size = read_le32(data + ResDataSize);
    resource.codePage = read_le32(data + ResDataCodePage);
    // The data entry holds an address in the image, not an offset in the tree, so it is looked up
    // among all sections.
    const std::optional<std::uint32_t> at = FileOffsetOf(resource.rva, resource.size);
    if (!at) Malformed("data of resource " + resource.name.Display() + " lies outside the file");
    resource.fileOffset = *at;
    resources_.push_back(resource);
  }
}

ResourceId Image::ReadResourceId(std::uint32_t entry) const {
  const std::uint32_t value = read_le32(&file_[resourceRoot_ + entry]);
  ResourceId id;
  // The high bit tells a name from a number. For 0x80000120 the name is at tree offset 0x120: a
  // 16-bit count of UTF-16 units, then the units themselves.
  if ((value & ResourceHighBit) == 0) {
    if (value > 0xFFFF) Malformed("resource number out of range");
    id.number = static_cast<std::uint16_t>(value);
    return id;
  }
  const std::uint32_t at = value & ~ResourceHighBit;
  if (!Inside(at, 2, resourceTreeSize_)) Malformed("resource name cut short");
  const std::uint16_t length = read_le16(&file_[resourceRoot_ + at]);
  if (!Inside(std::uint64_t{at} + 2, std::uint64_t{length} * 2, resourceTreeSize_))
    Malformed("resource name cut short");
  // The text is a view into the file, so the id is valid only as long as the file's bytes.
  id.text = file_.subspan(std::size_t{resourceRoot_} + at + 2, std::size_t{length} * 2);
  return id;
}

std::uint32_t Image::CheckSumOffset() const { return optionalHeader_ + OptCheckSum; }

// Goes through all resources even after a match, so that a second language is noticed and not
// silently passed over. Returns null when none matches; the pointer refers into this Image.
const Resource* Image::Find(std::uint16_t type, const std::string& name) const {
  const Resource* found = nullptr;
  for (const Resource& resource : resources_) {
    if (!resource.type.Matches(type) || !resource.name.Matches(name)) continue;
    if (found != nullptr)
      throw platform::Exception("The executable carries resource " + name +
                                " more than once (languages " + std::to_string(found->language) +
                                " and " + std::to_string(resource.language) +
                                "): ambiguous, as Windows picks one by the user's language");
    found = &resource;
  }
  return found;
}

std::span<const std::uint8_t> Image::DataOf(const Resource& resource) const {
  return file_.subspan(resource.fileOffset, resource.size);
}

// Searches the manifest as text, without parsing XML. The first manifest decides: if it holds no
// level, later ones are not tried.
std::optional<std::string> Image::RequestedExecutionLevel() const {
  for (const Resource& resource : resources_) {
    if (!resource.type.Matches(ResourceTypeManifest)) continue;
    const std::span<const std::uint8_t> data = DataOf(resource);
    const std::string manifest(data.begin(), data.end());
    const std::size_t element = manifest.find("requestedExecutionLevel");
    if (element == std::string::npos) return std::nullopt;
    const std::size_t end = manifest.find('>', element);
    const std::size_t level = manifest.find("level=", element);
    // A missing '>' leaves end at npos, which no position exceeds, so the search then runs on to
    // the end. The last test makes sure that the quote and one more character exist.
    if (level == std::string::npos || level > end || level + 7 >= manifest.size())
      return std::nullopt;
    const char quote = manifest[level + 6];
    // The value ends at the same quote character that opened it, single or double. In
    // level="asInvoker" it starts 7 characters after the match and the closing quote is at 16,
    // giving 16 - 7 = 9 characters.
    const std::size_t close = manifest.find(quote, level + 7);
    if (close == std::string::npos) return std::nullopt;
    return manifest.substr(level + 7, close - level - 7);
  }
  return std::nullopt;
}

// The sum of the file's 16-bit little-endian words with the carries folded
// back in, the checksum field counted as zero, plus the file's length.
std::uint32_t ComputeCheckSum(std::span<const std::uint8_t> file, std::uint32_t checkSumOffset) {
  std::uint64_t sum = 0;
  // Bytes past the end count as zero too, so the last byte of a file of odd length is paired with
  // a zero high byte.
  const auto byte = [&](std::size_t i) -> std::uint32_t {
    const bool inField = i >= checkSumOffset && i < std::size_t{checkSumOffset} + 4;
    return i < file.size() && !inField ? file[i] : 0;
  };
  for (std::size_t i = 0; i < file.size(); i += 2) {
    sum += byte(i) | byte(i + 1) << 8;
    // 0xFFFF + 0x0002 = 0x10001 folds to 0x0002. The largest case, 0xFFFF + 0xFFFF = 0x1FFFE,
    // folds to 0xFFFF, so the sum fits 16 bits after every word.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The length is added after the folding, so the result can exceed 16 bits: a sum of 0xFFFF and a
  // file of 0x400 bytes give 0x103FF.
  return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace peimage
