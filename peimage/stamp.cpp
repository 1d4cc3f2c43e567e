// Writing: a copy of the executable with one resource's data replaced.
//
// The resource section is written anew from the tree that was read, with the
// new data in place of the old, so that no byte of the old data stays in the
// file. When its size changes, the sections after it move by whole
// alignment units in the file and in memory. That is only sound for sections
// that nothing in the program addresses: the base relocations and debugging
// information that a linker puts last, which are all discardable. Any other
// layout is refused rather than guessed at.
#include <algorithm>
#include <map>

#include "peimage/pe_image.h"
#include "peimage/pe_layout.h"
#include "platform/runtime/byte_order.h"
#include "platform/runtime/exception.h"

namespace peimage {

using platform::read_le32;
using platform::write_le16;
using platform::write_le32;

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw platform::Exception(why); }

std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

bool SameId(const ResourceId& a, const ResourceId& b) {
  return a.number == b.number && a.text == b.text;
}

// A directory of the rebuilt tree: its entries' ids, and for each either a
// subdirectory (by index into the list of directories) or a resource.
struct Directory {
  struct Entry {
    ResourceId id;
    std::size_t child;  // a directory's index, or at the last level a resource's
  };
  std::vector<Entry> entries;
  std::uint32_t offset = 0;
  bool holdsLanguages = false;  // the last level: entries lead to resources
};

// The tree as three levels of directories, in the order the file had them
// except that named entries come before numbered ones, as Windows expects.
class ResourceTree {
 public:
  explicit ResourceTree(const std::vector<Resource>& resources) {
    directories_.emplace_back();  // the root
    for (std::size_t i = 0; i < resources.size(); ++i) {
      const Resource& r = resources[i];
      const std::size_t type = Child(0, r.type);
      const std::size_t name = Child(type, r.name);
      ResourceId language;
      language.number = r.language;
      directories_[name].entries.push_back({language, i});
      directories_[name].holdsLanguages = true;
    }
    for (Directory& directory : directories_)
      std::stable_partition(directory.entries.begin(), directory.entries.end(),
                            [](const Directory::Entry& e) { return !e.id.number; });
  }

  std::vector<Directory>& Directories() { return directories_; }

 private:
  std::size_t Child(std::size_t parent, const ResourceId& id) {
    for (const Directory::Entry& entry : directories_[parent].entries)
      if (SameId(entry.id, id)) return entry.child;
    directories_.emplace_back();
    const std::size_t child = directories_.size() - 1;
    directories_[parent].entries.push_back({id, child});
    return child;
  }

  std::vector<Directory> directories_;
};

// The resource section's bytes for a tree whose root will stand at
// `sectionRva`, with `replaced`'s data exchanged for `data`.
std::vector<std::uint8_t> BuildResourceSection(const Image& image, const Resource& replaced,
                                               std::span<const std::uint8_t> data,
                                               std::uint32_t sectionRva) {
  const std::vector<Resource>& resources = image.Resources();
  ResourceTree tree(resources);
  std::vector<Directory>& directories = tree.Directories();

  std::uint32_t size = 0;
  for (Directory& directory : directories) {
    directory.offset = size;
    size += ResourceDirectorySize +
            ResourceEntrySize * static_cast<std::uint32_t>(directory.entries.size());
  }
  const std::uint32_t dataEntries = size;
  size += ResourceDataEntrySize * static_cast<std::uint32_t>(resources.size());
  std::map<std::u16string, std::uint32_t> names;
  for (const Directory& directory : directories)
    for (const Directory::Entry& entry : directory.entries)
      if (!entry.id.number && names.emplace(entry.id.text, size).second)
        size += 2 + 2 * static_cast<std::uint32_t>(entry.id.text.size());
  std::vector<std::uint32_t> dataOffsets;
  for (const Resource& resource : resources) {
    size = AlignUp(size, 8);
    dataOffsets.push_back(size);
    const bool isReplaced = &resource == &replaced;
    size += isReplaced ? static_cast<std::uint32_t>(data.size()) : resource.size;
  }

  std::vector<std::uint8_t> section(size);
  for (const Directory& directory : directories) {
    std::uint8_t* header = &section[directory.offset];
    const auto named = std::count_if(directory.entries.begin(), directory.entries.end(),
                                     [](const Directory::Entry& e) { return !e.id.number; });
    write_le16(header + ResDirNamedEntries, static_cast<std::uint16_t>(named));
    write_le16(header + ResDirIdEntries,
               static_cast<std::uint16_t>(directory.entries.size() - named));
    std::uint8_t* entry = header + ResourceDirectorySize;
    for (const Directory::Entry& e : directory.entries) {
      write_le32(entry, e.id.number ? *e.id.number : names.at(e.id.text) | ResourceHighBit);
      write_le32(entry + 4,
                 directory.holdsLanguages
                     ? dataEntries + ResourceDataEntrySize * static_cast<std::uint32_t>(e.child)
                     : directories[e.child].offset | ResourceHighBit);
      entry += ResourceEntrySize;
    }
  }
  for (const auto& [text, offset] : names) {
    write_le16(&section[offset], static_cast<std::uint16_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i)
      write_le16(&section[offset + 2 + 2 * i], static_cast<std::uint16_t>(text[i]));
  }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const Resource& resource = resources[i];
    const bool isReplaced = &resource == &replaced;
    const std::span<const std::uint8_t> bytes = isReplaced ? data : image.DataOf(resource);
    std::uint8_t* entry = &section[dataEntries + ResourceDataEntrySize * i];
    write_le32(entry + ResDataRva, sectionRva + dataOffsets[i]);
    write_le32(entry + ResDataSize, static_cast<std::uint32_t>(bytes.size()));
    write_le32(entry + ResDataCodePage, resource.codePage);
    std::copy(bytes.begin(), bytes.end(), section.begin() + dataOffsets[i]);
  }
  return section;
}

}  // namespace

std::vector<std::uint8_t> Image::WithRcData(const std::string& name,
                                            std::span<const std::uint8_t> data,
                                            bool stripSignature) const {
  const Resource* replaced = Find(ResourceTypeRcData, name);
  if (replaced == nullptr) Refuse("The executable carries no RCDATA resource " + name);
  if (IsSigned() && !stripSignature)
    Refuse(
        "The executable is signed, and its signature would not stay valid "
        "(--strip-signature drops it)");
  // The certificate table is appended to the image; dropping it drops the
  // file's tail from there on.
  std::span<const std::uint8_t> file = file_;
  if (IsSigned()) {
    if (std::uint64_t{certificateOffset_} + certificateSize_ != file_.size())
      Refuse("The executable's certificate table is not at its end");
    file = file_.first(certificateOffset_);
  }

  const std::size_t index = *resourceSection_;
  const Section& old = sections_[index];
  if (resourceRoot_ != old.rawOffset)
    Refuse("The executable's resource tree does not begin its section");
  for (const Resource& resource : resources_)
    if (resource.fileOffset < old.rawOffset ||
        resource.fileOffset + std::uint64_t{resource.size} > old.rawOffset + old.rawSize)
      Refuse("The executable keeps resource data outside its resource section");
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    const bool after = s.virtualAddress > old.virtualAddress;
    if ((i > index) != after ||
        (i > index && (s.rawSize != 0 && s.rawOffset < old.rawOffset + old.rawSize)))
      Refuse("The executable's sections are not laid out in order");
    if (after && (s.characteristics & SectionDiscardable) == 0)
      Refuse("The executable has a section after its resources that cannot move: " + s.name);
  }
  if (dataDirectoryCount_ > DirectoryDebug &&
      read_le32(&file_[dataDirectories_ + DirectoryDebug * DataDirectorySize]) >=
          old.virtualAddress &&
      index + 1 < sections_.size())
    Refuse("The executable's debug directory lies after its resources");

  const std::vector<std::uint8_t> rebuilt =
      BuildResourceSection(*this, *replaced, data, old.virtualAddress);
  if (rebuilt.size() > 0x7FFFFFFF) Refuse("The resource section would be too large");
  const std::uint32_t newRawSize =
      AlignUp(static_cast<std::uint32_t>(rebuilt.size()), fileAlignment_);

  // The sections after it keep their distance from the end of its pages.
  std::int64_t memoryShift = 0;
  if (index + 1 < sections_.size())
    memoryShift = std::int64_t{old.virtualAddress} +
                  AlignUp(static_cast<std::uint32_t>(rebuilt.size()), sectionAlignment_) -
                  sections_[index + 1].virtualAddress;
  // Linkers may leave the section's raw size unaligned; its bytes in the
  // file still run to the next aligned offset.
  const std::uint32_t oldEnd = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(AlignUp(old.rawOffset + old.rawSize, fileAlignment_), file.size()));

  const std::int64_t fileShift = std::int64_t{old.rawOffset} + newRawSize - oldEnd;

  std::vector<std::uint8_t> out(file.begin(), file.begin() + old.rawOffset);
  out.insert(out.end(), rebuilt.begin(), rebuilt.end());
  out.resize(old.rawOffset + newRawSize);
  out.insert(out.end(), file.begin() + oldEnd, file.end());

  const auto shiftedFile = [&](std::uint32_t offset) {
    return static_cast<std::uint32_t>(offset >= oldEnd ? offset + fileShift : offset);
  };
  const auto shiftedRva = [&](std::uint32_t rva) {
    return static_cast<std::uint32_t>(rva > old.virtualAddress ? rva + memoryShift : rva);
  };

  std::uint32_t imageEnd = 0;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    std::uint8_t* header = &out[sectionTable_ + i * SectionHeaderSize];
    Section s = sections_[i];
    if (i == index) {
      s.virtualSize = static_cast<std::uint32_t>(rebuilt.size());
      s.rawSize = newRawSize;
    } else {
      s.virtualAddress = shiftedRva(s.virtualAddress);
      if (s.rawSize != 0) s.rawOffset = shiftedFile(s.rawOffset);
    }
    write_le32(header + SectionVirtualSize, s.virtualSize);
    write_le32(header + SectionVirtualAddress, s.virtualAddress);
    write_le32(header + SectionRawSize, s.rawSize);
    write_le32(header + SectionRawOffset, s.rawOffset);
    const std::uint32_t span = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    imageEnd = std::max(imageEnd, s.virtualAddress + AlignUp(span, sectionAlignment_));
  }

  std::uint8_t* optional = &out[optionalHeader_];
  write_le32(optional + OptSizeOfImage, imageEnd);
  if (old.characteristics & SectionInitializedData)
    write_le32(
        optional + OptSizeOfInitializedData,
        static_cast<std::uint32_t>(read_le32(optional + OptSizeOfInitializedData) + fileShift));
  for (std::uint32_t d = 0; d < dataDirectoryCount_; ++d) {
    std::uint8_t* entry = &out[dataDirectories_ + d * DataDirectorySize];
    if (d == DirectoryCertificates) {
      if (IsSigned()) write_le32(entry, 0), write_le32(entry + 4, 0);
    } else if (d == DirectoryResources) {
      write_le32(entry + 4, static_cast<std::uint32_t>(rebuilt.size()));
    } else if (read_le32(entry) != 0) {
      write_le32(entry, shiftedRva(read_le32(entry)));
    }
  }
  std::uint8_t* coff = &out[peOffset_ + 4];
  const std::uint32_t symbols = read_le32(coff + CoffSymbolTable);
  if (symbols != 0) write_le32(coff + CoffSymbolTable, shiftedFile(symbols));

  const std::uint32_t checkSumAt = CheckSumOffset();
  write_le32(&out[checkSumAt], ComputeCheckSum(out, checkSumAt));
  return out;
}

}  // namespace peimage
